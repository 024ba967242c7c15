// The readers that may still call recv. Closing a socket is how a reader blocked in recv is
// ended, but a reader that has just handled its lines calls recv once more with the handle
// value it was given, and Windows may have handed that value to the next socket already.
// So no socket is made while such a reader exists.
#pragma once

namespace hfgate {

// Counts one reader for its lifetime: made before the reader's thread starts, destroyed by
// that thread once it has returned from its last receive, on every way out, the unwinding
// of a fatal fault included.
class ReceivingReader {
  public:
    ReceivingReader();
    ~ReceivingReader();
    ReceivingReader(const ReceivingReader&) = delete;
    ReceivingReader& operator=(const ReceivingReader&) = delete;
};

// Blocks until no ReceivingReader exists. A reader whose socket was closed returns from its
// receive at once, so the wait is short. Never called with the link lock held: a reader
// takes that lock to find out that its link has gone.
void wait_until_no_reader_receives();

}  // namespace hfgate
