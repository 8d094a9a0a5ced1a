#pragma once
// BurstWriter: frames written to the port without holding the window. A write on the device
// completes when the line has taken its last byte, so a blocking write of a frame would freeze
// the window for the frame's whole time on the line (4 KiB at 9600 baud: over four seconds),
// and with it the keyer's timers. A frame goes to the device as overlapped writes instead, in
// pieces of a few tens of milliseconds of the line's time, a few of them with the device at
// once so that the line never idles between them; the window hears through a socket notifier
// when the line has taken each piece, and with how much. So a long frame is counted as it goes,
// can be stopped (the pieces not yet with the device are dropped; those with it go out whole),
// and what a cut leaves unsent is known to the byte.
//
// The device keeps writes in the order they were started, so what is written after a frame (by
// this writer or by a blocking write) follows it on the line.
//
// User-interface thread only. Errors: EComPort from the port when the device refuses to start a
// frame's first write; a later piece the device refuses, and a piece that ends short or failed,
// are reported to the finished handler with the error.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "port/port_operation.h"

class QSocketNotifier;

namespace velmora::port {
class TComPort;
}

namespace velmora::console {

class BurstWriter {
 public:
  // A piece of a frame has ended: `went` the bytes of it the line took (the whole piece unless
  // it was cut), `error` the system's number (0: none).
  using Finished = std::function<void(std::string_view went, int error)>;

  // Pieces with the device at once.
  static constexpr size_t kWritesWithDevice = 4;

  explicit BurstWriter(Finished finished);
  // Aborts what is still with the device and waits for it: the device reads the bytes and
  // writes into the records until each write has ended.
  ~BurstWriter();
  BurstWriter(const BurstWriter&) = delete;
  BurstWriter& operator=(const BurstWriter&) = delete;

  // `pieceBytes`: the longest write (PieceBytes of the line's rate).
  void Write(port::TComPort& port, std::string bytes, size_t pieceBytes);
  // A frame is still with the device, or waits to go to it.
  bool Pending() const { return !writes_.empty() || !frames_.empty(); }
  // Some of a frame is not yet with the device.
  bool Unstarted() const { return !frames_.empty(); }
  // Some of a frame has not yet left: not given to the device, or not yet taken by the line.
  bool Unfinished() const;

  // What Stop dropped: `unsent` bytes never given to the device, of frames `of` bytes long.
  struct Dropped {
    int64_t unsent = 0;
    int64_t of = 0;
  };
  // Drops what is not yet with the device; what is goes out.
  Dropped DropUnstarted();
  // Reports the writes that have ended, in the order they were started, and gives the device
  // the next pieces. Returns the bytes of those writes the line did not take.
  int64_t Collect();

  // A piece on a line of `baud`: 25 ms of the line's time, never less than the transmitter's
  // FIFO takes at once.
  static size_t PieceBytes(uint32_t baud);

 private:
  struct OneWrite {
    port::PPortOperation operation;
    std::string bytes;
    std::unique_ptr<QSocketNotifier> notifier;
  };
  struct Frame {
    std::string bytes;
    size_t given = 0;  // to the device
    size_t piece = 0;
  };

  void StartPieces();

  Finished finished_;
  port::TComPort* port_ = nullptr;
  std::deque<Frame> frames_;  // with bytes not yet given to the device, oldest first
  std::deque<std::unique_ptr<OneWrite>> writes_;
};

}  // namespace velmora::console
