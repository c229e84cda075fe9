// capture-bench: what one capture of a large screen costs, read one request per element (as the
// driver does) and one request per attribute (the reference), side by side in one run. The
// screen is built in the in-process simulated desktop; see kUsage for how latency is made real.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "automation/macos_driver/macos_driver.hpp"
#include "sim/sim.hpp"
#include "sim/web_content.hpp"

namespace {

using namespace korvane;
using SteadyClock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

const char* kUsage =
    "usage: capture-bench [--elements N] [--latency SECONDS] [--captures K] [--sleep]\n"
    "Captures a screen of N elements of web content (nested groups, static texts, links, a few\n"
    "fields and buttons; default 2000) K times each way (default 5): one request per visited\n"
    "element, as the driver reads, and one request per attribute, the reference. Prints the\n"
    "requests per capture (the simulated target's own count), the requests per visited element\n"
    "and the time per capture.\n"
    "  --latency SECONDS  every request costs this long in real time (default 0.0001). The\n"
    "                     simulated desktop runs on a virtual clock, so the latency is a\n"
    "                     busy-wait per request, which keeps it exact; with --sleep the thread\n"
    "                     sleeps instead (the system's timer slack is then added to each).\n";

struct Options {
  std::size_t elements = 2000;
  double latency = 0.0001;
  int captures = 5;
  bool sleep = false;
};

// The desktop's accessibility with a real-time cost per request, which also notes the elements
// asked about.
class SlowAccessibility final : public platform::Accessibility {
 public:
  SlowAccessibility(platform::Accessibility& inner, std::chrono::nanoseconds latency, bool sleep)
      : inner_(inner), latency_(latency), sleep_(sleep) {}

  // Made locally in the real API: no request.
  platform::ElementRef create_application(std::int32_t pid) override {
    return inner_.create_application(pid);
  }
  platform::AttributeResult copy_attribute(const platform::ElementRef& element,
                                           std::string_view attribute) override {
    wait(element);
    return inner_.copy_attribute(element, attribute);
  }
  std::vector<platform::AttributeResult> copy_attributes(
      const platform::ElementRef& element, std::span<const std::string> attributes) override {
    wait(element);
    return inner_.copy_attributes(element, attributes);
  }
  platform::AXError perform_action(const platform::ElementRef& element,
                                   std::string_view action) override {
    wait(element);
    return inner_.perform_action(element, action);
  }
  platform::AXError set_bool_attribute(const platform::ElementRef& element,
                                       std::string_view attribute, bool value) override {
    wait(element);
    return inner_.set_bool_attribute(element, attribute, value);
  }
  bool is_process_trusted(bool prompt) override { return inner_.is_process_trusted(prompt); }
  platform::AXError set_messaging_timeout(float seconds) override {
    return inner_.set_messaging_timeout(seconds);
  }

  std::set<std::uint64_t> asked;

 protected:
  // References are the inner back end's own.
  void retain(std::uint64_t) override {}
  void release(std::uint64_t) override {}

 private:
  void wait(const platform::ElementRef& element) {
    asked.insert(element.id());
    if (latency_ <= std::chrono::nanoseconds{0}) return;
    if (sleep_) {
      std::this_thread::sleep_for(latency_);
      return;
    }
    const auto until = SteadyClock::now() + latency_;
    while (SteadyClock::now() < until) {
    }
  }

  platform::Accessibility& inner_;
  std::chrono::nanoseconds latency_;
  bool sleep_;
};

struct Figures {
  double requests = 0;        // per capture
  double visited = 0;         // elements asked about per capture, the application aside
  double seconds = 0;         // per capture
  double fastest = 0;         // the quickest capture
  std::size_t recorded = 0;
};

Figures measure(sim::Desktop& desktop, const Options& o, driver::CaptureReads reads) {
  SlowAccessibility ax(desktop.accessibility(),
                       std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::duration<double>(o.latency)),
                       o.sleep);
  Figures f;
  f.fastest = 1e300;
  const auto before = desktop.world().counters().accessibility_requests;
  for (int i = 0; i < o.captures; ++i) {
    ax.asked.clear();
    const auto start = SteadyClock::now();
    auto list = driver::capture_elements(ax, desktop.pid(), reads);
    const double took = Seconds(SteadyClock::now() - start).count();
    if (!list) {
      std::fprintf(stderr, "capture-bench: %s\n", list.error().message.c_str());
      std::exit(1);
    }
    f.seconds += took;
    f.fastest = std::min(f.fastest, took);
    f.recorded = list->size();
    f.visited = static_cast<double>(ax.asked.size()) - 1;  // the application's windows read
  }
  f.requests =
      static_cast<double>(desktop.world().counters().accessibility_requests - before) / o.captures;
  f.seconds /= o.captures;
  return f;
}

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--elements" && has_value) {
      o.elements = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--latency" && has_value) {
      o.latency = std::strtod(argv[++i], nullptr);
    } else if (a == "--captures" && has_value) {
      o.captures = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--sleep") {
      o.sleep = true;
    } else {
      return std::nullopt;
    }
  }
  if (o.latency < 0) return std::nullopt;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  auto options = parse(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const Options& o = *options;

  sim::TargetBuilder b;
  b.banner("2025 TAXES").screen("Tell us about your donated items");
  for (auto& e : sim::web_content(o.elements)) b.element(std::move(e));
  sim::Desktop desktop(b.build());

  const Figures reference = measure(desktop, o, driver::CaptureReads::ReferencePerAttribute);
  const Figures one = measure(desktop, o, driver::CaptureReads::OneRequestPerElement);

  std::printf("screen: %zu elements of web content; %.0f elements visited and %zu recorded per "
              "capture\n",
              o.elements, one.visited, one.recorded);
  std::printf("latency: %.1f us per request (%s); %d captures each way\n\n", o.latency * 1e6,
              o.sleep ? "sleep" : "busy-wait", o.captures);
  std::printf("%-32s %16s %16s\n", "", "per attribute", "one per element");
  std::printf("%-32s %16.0f %16.0f\n", "requests per capture", reference.requests, one.requests);
  std::printf("%-32s %16.2f %16.2f\n", "requests per visited element",
              reference.requests / reference.visited, one.requests / one.visited);
  std::printf("%-32s %16.4f %16.4f\n", "time per capture (s)", reference.seconds, one.seconds);
  std::printf("%-32s %16.4f %16.4f\n", "fastest capture (s)", reference.fastest, one.fastest);
  if (one.recorded != reference.recorded) {
    std::fprintf(stderr, "capture-bench: the two ways recorded %zu and %zu elements\n",
                 reference.recorded, one.recorded);
    return 1;
  }
  return 0;
}
