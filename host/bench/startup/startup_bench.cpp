// Start-up figures, printed (not a test): for each program, the median of ten runs of the
// time from process start to its "Varenta" window being mapped and to its page being drawn
// (the window showing more than a blank colour), and the peak resident memory of the
// program's own process. Runs on the display in $DISPLAY.
//
//   startup_bench HOST BARE_WINDOW BARE_WEBVIEW
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The calling process's environment, handed to each spawned program so that it sees the same
// $DISPLAY.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 10;
constexpr auto kTimeout = std::chrono::seconds(30);

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string window_name(Display* x, Window w) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Reads _NET_WM_NAME; the 256 is a length in 32-bit units, so a title is cut at 1024 bytes, and
  // a window without the property gives an empty name.
  const Atom net_name = XInternAtom(x, "_NET_WM_NAME", False);
  std::string name;
  if (XGetWindowProperty(x, w, net_name, 0, 256, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr) {
    name.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return name;
}

// The managed top-level windows, from the window manager's client list.
std::vector<Window> clients(Display* x) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<Window> result;
  const Atom list = XInternAtom(x, "_NET_CLIENT_LIST", False);
  if (XGetWindowProperty(x, DefaultRootWindow(x), list, 0, 1024, False, XA_WINDOW, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    // Xlib returns 32-bit format data as an array of long whatever the server's word size, so the
    // list is read as unsigned long.
    const auto* windows = reinterpret_cast<const unsigned long*>(data);
    result.assign(windows, windows + count);
    XFree(data);
  }
  return result;
}

// Returns the first managed client whose title is the one all three programs set and which is
// viewable; the map-state test keeps a window that exists but isn't shown yet from stopping the
// clock.
std::optional<Window> mapped_window(Display* x) {
  for (Window w : clients(x)) {
    XWindowAttributes attrs{};
    if (window_name(x, w) == "Varenta" && XGetWindowAttributes(x, w, &attrs) && attrs.map_state == IsViewable) {
      return w;
    }
  }
  return std::nullopt;
}

// More than two colours in the window: text has been drawn on the page's background.
bool drawn(Display* x, Window w) {
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(x, w, &attrs)) return false;
  XImage* image = XGetImage(x, w, 0, 0, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  std::set<unsigned long> colours;
  // Samples every second pixel in both directions and stops as soon as a third colour is seen; a
  // background and one text colour make two and keep the scan going.
  for (int py = 0; py < attrs.height && colours.size() <= 2; py += 2) {
    for (int px = 0; px < attrs.width && colours.size() <= 2; px += 2) colours.insert(XGetPixel(image, px, py));
  }
  XDestroyImage(image);
  return colours.size() > 2;
}

struct Run {
  double mapped_ms = 0;
  double drawn_ms = 0;
  long peak_rss_kib = 0;
};

std::optional<Run> measure(Display* x, const char* program, bool wait_for_page) {
  char* argv[] = {const_cast<char*>(program), nullptr};
  // The clock starts before the spawn, so the figures include exec and library loading.
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) return std::nullopt;
  Run run;
  std::optional<Window> window;
  // Polls every half millisecond until the window is viewable or 30 s from start have passed.
  while (!(window = mapped_window(x)) && Clock::now() - start < kTimeout)
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  if (window) {
    run.mapped_ms = ms_since(start);
    if (wait_for_page) {
      while (!drawn(x, *window) && Clock::now() - start < kTimeout)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      run.drawn_ms = ms_since(start);
    }
  }
  // The child is sent SIGTERM in every case, even with no window; wait4 reaps it and returns its
  // usage, where ru_maxrss is in KiB on Linux.
  kill(pid, SIGTERM);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.peak_rss_kib = usage.ru_maxrss;
  // Let the web processes of the run end before the next one starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Null is returned only after the child has been ended and reaped, so a failed run leaves no
  // process behind.
  if (!window) return std::nullopt;
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Figures {
  double mapped_ms, drawn_ms, peak_rss_mib;
};

std::optional<Figures> figures(Display* x, const char* name, const char* program, bool wait_for_page) {
  (void)measure(x, program, wait_for_page);  // a first run makes the profile and warms the caches
  std::vector<double> mapped, shown, rss;
  for (int i = 0; i < kRuns; ++i) {
    auto run = measure(x, program, wait_for_page);
    if (!run) {
      std::fprintf(stderr, "%s: no window within %llds\n", name, static_cast<long long>(kTimeout.count()));
      return std::nullopt;
    }
    mapped.push_back(run->mapped_ms);
    // For a program that doesn't wait for its page, drawn_ms stays 0, and so does its median.
    shown.push_back(run->drawn_ms);
    rss.push_back(static_cast<double>(run->peak_rss_kib) / 1024.0);
  }
  Figures f{median(mapped), median(shown), median(rss)};
  std::printf("%-14s mapped %8.1f ms   page drawn %8.1f ms   peak RSS %7.1f MiB\n", name, f.mapped_ms,
              wait_for_page ? f.drawn_ms : 0.0, f.peak_rss_mib);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s HOST BARE_WINDOW BARE_WEBVIEW\n", argv[0]);
    return 2;
  }
  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  std::printf("median of %d runs, process start to ...\n", kRuns);
  // Programs run one after another on the same display, each launched eleven times; the bare
  // window has no page, so only it skips the drawing wait.
  const auto host = figures(x, "varenta", argv[1], true);
  const auto window = figures(x, "bare GTK", argv[2], false);
  const auto webview = figures(x, "bare WebKit", argv[3], true);
  XCloseDisplay(x);
  // The ratios are printed only when all three programs have figures.
  if (!host || !window || !webview) return 1;
  std::printf("window mapped: host / bare GTK     = %.2f\n", host->mapped_ms / window->mapped_ms);
  std::printf("window mapped: host / bare WebKit  = %.2f\n", host->mapped_ms / webview->mapped_ms);
  std::printf("page drawn:    host / bare WebKit  = %.2f\n", host->drawn_ms / webview->drawn_ms);
  std::printf("peak RSS:      host / bare WebKit  = %.2f (host process alone: %.1f MiB more)\n",
              host->peak_rss_mib / webview->peak_rss_mib, host->peak_rss_mib - webview->peak_rss_mib);
  return 0;
}
