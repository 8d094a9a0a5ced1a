/*
 * Simulates a half-duplex radio modem (UART kModem) talking to a far station (UART kFarStation) on
 * one SimLink. Bytes from the far station go straight to the modem. Bytes from the modem reach the
 * far station only while it is keyed, and are then logged and gathered into the current burst.
 * Keying starts the CTS delay. Unkeying drops CTS and, with echo on, turns the burst into a noisy
 * echo that AdvanceLink later transmits from the far station. The public setters take mutex_ and
 * call the overrides with it held; the overrides take no lock themselves.
 */
#include "platform/sim/sim_devices.h"

#include <charconv>
#include <string>
#include <utility>

#include "platform/ascii_case.h"

namespace velmora::platform::sim {

std::shared_ptr<RadioLink> RadioLink::Create(std::shared_ptr<Clock> clock) {
  return std::make_shared<RadioLink>(std::move(clock));
}

std::shared_ptr<NamedDevice> RadioLink::Endpoint() { return std::make_shared<SimEndpoint>(shared_from_this(), kModem); }

void RadioLink::SetCtsDelay(Clock::Duration delay) {
  std::lock_guard lock(mutex_);
  ctsDelay_ = delay;
}

void RadioLink::SetTurnaround(Clock::Duration delay) {
  std::lock_guard lock(mutex_);
  turnaround_ = delay;
}

void RadioLink::SetEcho(bool on) {
  std::lock_guard lock(mutex_);
  echo_ = on;
}

std::string RadioLink::Heard() const {
  std::lock_guard lock(mutex_);
  std::string out;
  for (const WireByte& w : heard_) out.push_back(static_cast<char>(w.byte));
  return out;
}

std::vector<WireByte> RadioLink::HeardLog() const {
  std::lock_guard lock(mutex_);
  return heard_;
}

size_t RadioLink::LostWhileUnkeyed() const {
  std::lock_guard lock(mutex_);
  return lost_;
}

void RadioLink::SetFarCarrier(bool on) {
  std::lock_guard lock(mutex_);
  farCarrier_ = on;
  // The carrier feeds DCD, so the modem's input lines are recomputed at once rather than at the
  // next byte.
  RefreshInputLinesLocked(TimeSource().Now());
}

void RadioLink::SetRtsInverted(bool on) {
  std::lock_guard lock(mutex_);
  rtsInverted_ = on;
  // Inverting can change whether the modem counts as keyed without any change of RTS, so the
  // keying logic runs again.
  OnOutputLinesChanged(kModem, TimeSource().Now());
}

size_t RadioLink::KeyedWhileBusy() const {
  std::lock_guard lock(mutex_);
  return keyedWhileBusy_;
}

void RadioLink::Route(size_t from, uint8_t byte, Clock::TimePoint at) {
  if (from == kFarStation) {
    DeliverLocked(kModem, {byte});
    return;
  }
  // Sent while unkeyed, the byte is only counted: it is kept in neither heard_ nor the burst.
  if (!keyed_) {
    ++lost_;
    return;
  }
  heard_.push_back({at, byte});
  burst_.push_back(static_cast<char>(byte));
}

uint32_t RadioLink::InputLines(size_t uart, Clock::TimePoint) const {
  if (uart != kModem) return 0;
  const Uart& far = U(kFarStation);
  // DCD is on while the far station is shifting a byte out, still has bytes queued, or holds a
  // bare carrier.
  const bool carrier = far.shifting.has_value() || !far.tx.empty() || farCarrier_;
  return MS_DSR_ON | (ctsRaised_ ? MS_CTS_ON : 0u) | (carrier ? MS_RLSD_ON : 0u);
}

void RadioLink::OnOutputLinesChanged(size_t uart, Clock::TimePoint now) {
  // Keyed is RTS xor inversion. For example, RTS low with rtsInverted_ set gives keyed.
  const bool keyed = U(kModem).rts != rtsInverted_;
  if (uart != kModem || keyed == keyed_) return;
  keyed_ = keyed;
  if (keyed_) {
    keyedAt_ = now;
    // Counts a keying that starts while DCD is already on, that is, while the channel is busy.
    if (InputLines(kModem, now) & MS_RLSD_ON) ++keyedWhileBusy_;
    return;
  }
  // CTS drops at once on unkeying, so the next keying waits the full ctsDelay_ again.
  ctsRaised_ = false;
  if (echo_ && !burst_.empty()) {
    if (std::optional<std::string> echo = NoisyEchoLocked(burst_)) {
      echoPending_ += *echo;
      // back() is the delay NoisyEchoLocked has just pushed; a lost echo pushes none and never
      // reaches here. An echo not yet sent is joined by this one, and both leave at the new time.
      echoAt_ = now + turnaround_ + extraDelays_.back();
    }
  }
  burst_.clear();
}

void RadioLink::AdvanceLink(Clock::TimePoint now) {
  // For example, keyed at 100 ms with a 30 ms delay, CTS rises on the first advance at or after
  // 130 ms.
  if (keyed_ && !ctsRaised_ && keyedAt_ + ctsDelay_ <= now) ctsRaised_ = true;
  if (echoAt_ && *echoAt_ <= now) {
    echoAt_.reset();
    // The far station answers in the modem's own line settings.
    U(kFarStation).dcb = U(kModem).dcb;
    // Emptied before queueing, so a later burst starts a fresh answer.
    const std::string answer = std::exchange(echoPending_, {});
    QueueTransmitLocked(kFarStation, reinterpret_cast<const uint8_t*>(answer.data()), answer.size(), now);
  }
}

void RadioLink::SetNoise(const Noise& noise) {
  std::lock_guard lock(mutex_);
  noise_ = noise;
  // Reseeding here makes the same seed give the same draws from this call on.
  noiseRandom_.seed(noise.seed);
}

std::vector<Clock::Duration> RadioLink::ExtraDelays() const {
  std::lock_guard lock(mutex_);
  return extraDelays_;
}

double RadioLink::NextUniformLocked() {
  // From the generator's bits alone: the standard distributions differ between libraries, and a
  // seed must give the same noise wherever the test runs.
  return static_cast<double>(noiseRandom_() >> 11) * 0x1.0p-53;
}

std::optional<std::string> RadioLink::NoisyEchoLocked(std::string burst) {
  // Draws come in a fixed order: loss, then eight per byte, then delay. A rate of zero draws
  // nothing, which changes the draws that follow.
  if (noise_.burstLossRate > 0 && NextUniformLocked() < noise_.burstLossRate) return std::nullopt;
  if (noise_.bitErrorRate > 0)
    for (char& c : burst)
      for (int bit = 0; bit < 8; ++bit)
        if (NextUniformLocked() < noise_.bitErrorRate) c = static_cast<char>(c ^ (1 << bit));
  Clock::Duration extra{};
  if (noise_.maxExtraDelay > Clock::Duration::zero())
    extra = Clock::Duration(static_cast<Clock::Duration::rep>(
        NextUniformLocked() * static_cast<double>(noise_.maxExtraDelay.count())));
  extraDelays_.push_back(extra);
  return burst;
}

namespace {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string Lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::string Quoted(std::string_view text) { return "«" + std::string(text) + "»"; }

}  // namespace

RadioLink::NoiseReading RadioLink::ReadNoise(std::string_view text) {
  if (TrimBlanks(text).empty()) return {};
  auto refuse = [](std::string why) { return NoiseReading{std::nullopt, std::move(why)}; };
  Noise noise;
  bool lastHadNumber = false;
  for (bool more = true; more;) {
    const size_t comma = text.find(',');
    more = comma != std::string_view::npos;
    const std::string_view item = TrimBlanks(text.substr(0, comma));
    // The last item leaves the text empty, which ends the loop.
    text = more ? text.substr(comma + 1) : std::string_view();
    if (item.empty()) return refuse("пустой элемент (лишняя запятая)");
    const size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
      // "ber=0,01": the comma that parts the items cannot also be the decimal point.
      if (lastHadNumber && AllDigits(item))
        return refuse("после запятой стоит " + Quoted(item) +
                      ": дробную часть числа отделяйте точкой (0.01), запятая разделяет элементы");
      return refuse(Quoted(item) + " — не «ключ=значение»");
    }
    const std::string key = Lowered(TrimBlanks(item.substr(0, equals)));
    const std::string_view value = TrimBlanks(item.substr(equals + 1));
    const char* end = value.data() + value.size();
    // Reset for each item, so the decimal-comma hint fires only for an item right after a numeric
    // one.
    lastHadNumber = false;
    if (key == "seed") {
      // Parsing into the unsigned 64-bit seed rejects a sign; overflow sets ec.
      const std::from_chars_result parsed = std::from_chars(value.data(), end, noise.seed);
      if (value.empty() || parsed.ptr != end || parsed.ec != std::errc())
        return refuse(Quoted(item) + ": seed — целое число от 0 до 18446744073709551615");
      lastHadNumber = true;
      continue;
    }
    if (key != "ber" && key != "loss" && key != "delay")
      return refuse(Quoted(item) + ": неизвестный ключ " + Quoted(TrimBlanks(item.substr(0, equals))) +
                    " (известны ber, loss, delay, seed)");
    double number = 0;
    const std::from_chars_result parsed = std::from_chars(value.data(), end, number);
    // !(number >= 0) refuses NaN as well as negatives; an infinity is caught by the range check
    // below.
    if (value.empty() || parsed.ec != std::errc() || parsed.ptr != end || !(number >= 0))
      return refuse(Quoted(item) + ": " + Quoted(value) + " — не число от 0");
    const double most = key == "delay" ? 60000 : 1;
    if (number > most)
      return refuse(Quoted(item) + ": " + key + (key == "delay" ? " — от 0 до 60000 мс" : " — от 0 до 1"));
    if (key == "ber")
      noise.bitErrorRate = number;
    else if (key == "loss")
      noise.burstLossRate = number;
    else
      noise.maxExtraDelay = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double, std::milli>(number));
    lastHadNumber = true;
  }
  return {noise, {}};
}

std::optional<Clock::TimePoint> RadioLink::NextLinkDeadline() const {
  // The earliest pending event: the echo's send time, or the moment CTS is due while keyed.
  std::optional<Clock::TimePoint> next = echoAt_;
  if (keyed_ && !ctsRaised_) {
    const Clock::TimePoint ctsAt = keyedAt_ + ctsDelay_;
    if (!next || ctsAt < *next) next = ctsAt;
  }
  return next;
}

}  // namespace velmora::platform::sim
