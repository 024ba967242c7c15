// A test on an empty simulated Windows Runtime world with the program's output captured; at
// its end every simulated object must have been released.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "standin/winrt_world.h"
#include "standin/world.h"
#include "support/output_capture.h"

namespace hfgate::testing {

class WinrtWorldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        standin::reset_world();
        standin::winrt::reset_winrt_world();
        out_ = std::make_unique<OutputCapture>();
    }
    void TearDown() override {
        out_->finish();
        standin::winrt::reset_winrt_world();
        EXPECT_EQ(standin::winrt::live_objects(), 0u) << "a simulated object was not released";
    }
    // The first count lines, waiting a little for them.
    std::vector<std::string> lines(std::size_t count) {
        out_->wait_for_lines(count, std::chrono::milliseconds(500));
        return out_->lines();
    }

    // Every line the test wrote, once the capture has collected every byte: what a test
    // that expects no output must look at, since a wait for none returns at once.
    std::vector<std::string> all_lines() {
        out_->finish();
        return out_->lines();
    }

    // A capture of its own for what the test does next, after all_lines of the one before.
    void restart_capture() {
        out_.reset();
        out_ = std::make_unique<OutputCapture>();
    }

    std::unique_ptr<OutputCapture> out_;
};

}  // namespace hfgate::testing
