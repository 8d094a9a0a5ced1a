/*
 * Maps port names to devices. Standard builds a directory holding the simulated LOOPBACK and RADIO
 * lines and sets the radio's noise from the environment. Open looks up simulated entries first,
 * matching names without regard to letter case; any other name is checked and handed to
 * OpenSystemDevice. Entries stay in the order they were added, and lookups that return take the
 * first match.
 */
#include "platform/device_directory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/ascii_case.h"
#include "platform/sim/sim_devices.h"

namespace velmora::platform {

std::shared_ptr<DeviceDirectory> DeviceDirectory::Standard() {
  auto directory = std::make_shared<DeviceDirectory>();
  directory->Add("LOOPBACK", sim::LoopbackPlug::Create()->Endpoint(),
                 "Имитация шлейфовой заглушки: переданное возвращается со скоростью линии; "
                 "RTS управляет CTS, DTR — DSR и DCD");
  auto radio = sim::RadioLink::Create();
  // Noise on the far station's echoes, for trying the link test on the simulated radio.
  std::string noiseNotice;
  // An unset variable leaves the radio without noise and its notice empty.
  if (const char* noise = std::getenv("VELMORA_RADIO_NOISE")) {
    const sim::RadioLink::NoiseReading reading = sim::RadioLink::ReadNoise(noise);
    if (reading.noise) radio->SetNoise(*reading.noise);
    // Noise is applied whenever the reading carries it, whether or not a refusal was also
    // reported.
    if (!reading.refusal.empty()) {
      // Silently running without the noise asked for would make a clean link test look real.
      noiseNotice = std::string("переменная окружения VELMORA_RADIO_NOISE=\"") + noise +
                    "\" не принята: " + reading.refusal + "; RADIO работает без шума";
      std::fprintf(stderr, "velmora: %s\n", noiseNotice.c_str());
    }
  }
  directory->Add("RADIO", radio->Endpoint(),
                 "Имитация полудуплексного радиомодема: передает только при поднятом RTS, "
                 "поднимает CTS через 30 мс после RTS; дальняя станция возвращает каждую посылку");
  // Called even with an empty notice, so RADIO always ends up with a notice, empty when nothing
  // was refused.
  directory->SetSimulatedNotice("RADIO", std::move(noiseNotice));
  return directory;
}

void DeviceDirectory::SetSimulatedNotice(const std::string& portName, std::string notice) {
  // The loop does not stop at the first match, so every entry with this name gets the notice.
  for (Entry& e : entries_)
    if (EqualIgnoringAsciiCase(e.name, portName)) e.notice = notice;
}

std::string DeviceDirectory::SimulatedNotice(const std::string& portName) const {
  for (const Entry& e : entries_)
    if (EqualIgnoringAsciiCase(e.name, portName)) return e.notice;
  return {};
}

void DeviceDirectory::Add(std::string name, std::shared_ptr<NamedDevice> device,
                          std::string description) {
  entries_.push_back({std::move(name), std::move(device), std::move(description), {}});
}

OpenResult DeviceDirectory::Open(const std::string& portName) const {
  for (const Entry& e : entries_)
    if (EqualIgnoringAsciiCase(e.name, portName)) return e.device->Open();
  // Reached only when no simulated entry matched.
  if (portName.empty()) return {nullptr, ENOENT, "не задано имя порта"};
  // A bare name stands for a node in /dev and must not lead out of it.
  if (portName.front() != '/' && (portName.find('/') != std::string::npos || portName.find("..") != std::string::npos))
    return {nullptr, EINVAL,
            "\"" + portName + "\" не является именем порта: укажите имя устройства, например ttyUSB0, "
                "или полный путь, например /dev/ttyUSB0"};
  return OpenSystemDevice(SystemDevicePath(portName));
}

std::vector<std::string> DeviceDirectory::SimulatedNames() const {
  std::vector<std::string> names;
  for (const Entry& e : entries_) names.push_back(e.name);
  return names;
}

std::optional<std::string> DeviceDirectory::SimulatedDescription(
    const std::string& portName) const {
  for (const Entry& e : entries_)
    if (EqualIgnoringAsciiCase(e.name, portName)) return e.description;
  return std::nullopt;
}

// For example "ttyS1" becomes "/dev/ttyS1", and an empty name becomes "/dev/".
std::string SystemDevicePath(const std::string& portName) {
  if (!portName.empty() && portName.front() == '/') return portName;
  return "/dev/" + portName;
}

}  // namespace velmora::platform
