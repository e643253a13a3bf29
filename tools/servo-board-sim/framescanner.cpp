/*
 * Gathers received bytes in a pending buffer and cuts whole frames out of it with SearchFrame and
 * the check given at construction. After each search, bytes that can no longer begin a frame are
 * dropped, so the buffer holds at most a partial frame between calls. Callers Feed bytes, then
 * call Next until it returns none.
 */
#include "framescanner.h"

#include <algorithm>

void TFrameScanner::Feed(const std::uint8_t* bytes, std::size_t count) {
  FPending.insert(FPending.end(), bytes, bytes + count);
}

std::optional<TFrame> TFrameScanner::Next() {
  // The search runs over everything still pending, and its count of windows that failed the check
  // is added to the running total that Rejected reports.
  const TFrameSearch search = SearchFrame(FPending.data(), FPending.size(), FCheck);
  FRejected += search.Rejected;
  if (!search.Found) {
    // With no good frame, the bytes from search.At on are kept, because more bytes may complete a
    // frame there.
    DropBefore(search.At);
    return std::nullopt;
  }
  TFrame frame;
  // FrameSize bytes starting at search.At are copied out. DropBefore then removes them together
  // with any noise in front of them.
  std::copy_n(FPending.begin() + static_cast<std::ptrdiff_t>(search.At), FrameSize, frame.begin());
  DropBefore(search.At + FrameSize);
  return frame;
}

// Drops the bytes before `at` and then every byte that cannot start a frame.
void TFrameScanner::DropBefore(std::size_t at) {
  // The buffer is cut back to the first FrameSync1 at or after `at`. With no FrameSync1 left, the
  // whole buffer is emptied.
  const auto keep = std::find(FPending.begin() + static_cast<std::ptrdiff_t>(at), FPending.end(), FrameSync1);
  FPending.erase(FPending.begin(), keep);
}
