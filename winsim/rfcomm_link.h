// One RFCOMM connection of the simulated world under Wine: an in-memory duplex byte pipe
// between the program's socket and a simulated phone that answers on a thread of its own.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace winsim {

class RfcommLink {
  public:
    // A connected link whose phone answers as the default world's typical phone does (in
    // the mishap world, up to its last command).
    static std::shared_ptr<RfcommLink> open_to_typical_phone();

    // The program's end. Each gives the count of bytes moved, or a negative Windows Sockets
    // error code; receive blocks until bytes come, the phone closes (0), or the program's
    // end is shut down or closed from another thread.
    int send(const char* bytes, int length);
    int receive(char* buffer, int length);
    void shut_down(bool receive, bool send);
    void close();

    // Receives of all links that wait for something to happen on their link now.
    static int blocked_receivers();

  private:
    void serve_typical_phone();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string to_phone_;
    std::string to_program_;
    bool receive_shut_ = false;
    bool send_shut_ = false;
    bool program_closed_ = false;
    bool phone_closed_ = false;
};

}  // namespace winsim
