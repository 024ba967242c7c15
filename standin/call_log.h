// The record of simulated platform calls that tests read back.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace standin {

// A record of the platform calls made, each as a line such as "closesocket(7)".
class CallLog {
  public:
    void record(std::string call);
    std::vector<std::string> calls() const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

CallLog& call_log();

}  // namespace standin
