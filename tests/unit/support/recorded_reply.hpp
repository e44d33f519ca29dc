// A command reply whose answer a test can wait for, from whichever thread it comes.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include "shell/command.hpp"

namespace testsupport {

class RecordedReply {
 public:
  // The reply to hand to a body or a call; answering it fulfils `answer`.
  shell::Reply reply() {
    struct Sink final : shell::ReplySink {
      std::shared_ptr<std::promise<shell::Answer>> promise;
      void finish(shell::Answer answer) override { promise->set_value(std::move(answer)); }
    };
    auto sink = std::make_unique<Sink>();
    sink->promise = promise_;
    return shell::Reply(std::move(sink));
  }

  // The answer, or none when it has not come within `timeout`.
  std::optional<shell::Answer> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    if (future_.wait_for(timeout) != std::future_status::ready) return std::nullopt;
    return future_.get();
  }
  bool answered() const {
    return future_.valid() &&
           future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }

 private:
  std::shared_ptr<std::promise<shell::Answer>> promise_ =
      std::make_shared<std::promise<shell::Answer>>();
  std::future<shell::Answer> future_ = promise_->get_future();
};

}  // namespace testsupport
