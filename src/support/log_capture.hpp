#pragma once
// For tests: collects the lines the program logs, in the log file's form, while it lives.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "support/logging.hpp"

namespace korvane::log {

class CapturingSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    std::string line(buf.data(), buf.size());
    if (!line.empty() && line.back() == '\n') line.pop_back();
    lines_.push_back(std::move(line));
  }
  void flush_() override {}

 private:
  std::vector<std::string> lines_;
};

// Installs a capturing sink at level info for the life of the object.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<CapturingSink>()) {
    sink_->set_formatter(line_formatter());
    install({sink_}, spdlog::level::info);
  }
  ~LogCapture() { install({}, spdlog::level::info); }
  std::vector<std::string> lines() { return sink_->lines(); }
  void clear() { sink_->clear(); }

 private:
  std::shared_ptr<CapturingSink> sink_;
};

}  // namespace korvane::log
