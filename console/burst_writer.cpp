#include "console/burst_writer.h"

#include <algorithm>
#include <cerrno>

#include <QSocketNotifier>

#include "port/com_port.h"
#include "port/ecomport.h"

namespace velmora::console {

namespace {

bool StillPending(const port::TPortOperation& operation) {
  return operation.Overlapped.status.load(std::memory_order_acquire) == platform::Overlapped::kStatusPending;
}

constexpr size_t kShortestPiece = 16;
constexpr size_t kLongestPiece = 64 * 1024;
constexpr uint64_t kPieceMs = 25;

}  // namespace

size_t BurstWriter::PieceBytes(uint32_t baud) {
  // Ten bits a character is the shortest frame (8N1): a longer one only lengthens the write.
  const uint64_t bytes = (uint64_t{baud} * kPieceMs + 9999) / 10000;
  return static_cast<size_t>(std::clamp<uint64_t>(bytes, kShortestPiece, kLongestPiece));
}

BurstWriter::BurstWriter(Finished finished) : finished_(std::move(finished)) {}

BurstWriter::~BurstWriter() {
  for (const std::unique_ptr<OneWrite>& write : writes_) {
    if (!StillPending(*write->operation)) continue;
    if (port_ && port_->Handle()) (void)port_->Handle()->PurgeComm(platform::PURGE_TXABORT);
    while (StillPending(*write->operation)) (void)platform::WaitForOne(*write->operation->Overlapped.event, 100);
  }
}

void BurstWriter::Write(port::TComPort& port, std::string bytes, size_t pieceBytes) {
  if (bytes.empty()) return;
  port_ = &port;
  frames_.push_back({std::move(bytes), 0, std::max<size_t>(pieceBytes, 1)});
  const size_t before = frames_.size();
  try {
    StartPieces();
  } catch (...) {
    // Refused at once: the frame is not sent at all, and not later either.
    if (frames_.size() == before) frames_.pop_back();
    throw;
  }
}

void BurstWriter::StartPieces() {
  while (writes_.size() < kWritesWithDevice && !frames_.empty()) {
    Frame& frame = frames_.front();
    const size_t count = std::min(frame.piece, frame.bytes.size() - frame.given);
    auto write = std::make_unique<OneWrite>();
    write->operation = port::NewPortOperation();
    write->bytes.assign(frame.bytes, frame.given, count);
    port_->StartWriteText(write->bytes, write->operation.get());
    frame.given += count;
    if (frame.given == frame.bytes.size()) frames_.pop_front();
    // A write the line took at once has its event set already: the notifier tells it on the
    // event loop's next turn.
    write->notifier =
        std::make_unique<QSocketNotifier>(write->operation->CompletionEvent->PollHandle(), QSocketNotifier::Read);
    QObject::connect(write->notifier.get(), &QSocketNotifier::activated, [this] { (void)Collect(); });
    writes_.push_back(std::move(write));
  }
}

bool BurstWriter::Unfinished() const {
  return Unstarted() || std::any_of(writes_.begin(), writes_.end(),
                                    [](const std::unique_ptr<OneWrite>& w) { return StillPending(*w->operation); });
}

BurstWriter::Dropped BurstWriter::DropUnstarted() {
  Dropped dropped;
  for (const Frame& frame : frames_) {
    dropped.unsent += static_cast<int64_t>(frame.bytes.size() - frame.given);
    dropped.of += static_cast<int64_t>(frame.bytes.size());
  }
  frames_.clear();
  return dropped;
}

int64_t BurstWriter::Collect() {
  int64_t unsent = 0;
  while (!writes_.empty() && !StillPending(*writes_.front()->operation)) {
    std::unique_ptr<OneWrite> done = std::move(writes_.front());
    writes_.pop_front();
    done->notifier->setEnabled(false);
    const platform::Overlapped& record = done->operation->Overlapped;
    const int error = record.status.load(std::memory_order_acquire);
    const size_t moved = std::min<size_t>(record.transferred.load(std::memory_order_relaxed), done->bytes.size());
    unsent += static_cast<int64_t>(done->bytes.size() - moved);
    if (moved < done->bytes.size() && !frames_.empty()) {
      // A piece cut short (a purge, a time-out behind a held line) lost its rest: what follows
      // would no longer be the frame's bytes in order.
      unsent += DropUnstarted().unsent;
    }
    finished_(std::string_view(done->bytes).substr(0, moved), error);
  }
  try {
    StartPieces();
  } catch (const port::EComPort& e) {
    // The device refused the next piece (gone, closed): the rest of the frame cannot follow.
    unsent += DropUnstarted().unsent;
    finished_({}, e.WinErrorCode() > 0 ? e.WinErrorCode() : EIO);
  }
  return unsent;
}

}  // namespace velmora::console
