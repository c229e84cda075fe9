#include "shell/native_script.hpp"

#include <wx/webview.h>

#if defined(__WXGTK__)
#include <dlfcn.h>
#elif defined(__WXOSX__)
#include <objc/message.h>
#include <objc/runtime.h>
#endif

#include "shell/app_config.hpp"
#include "support/logging.hpp"
#include "support/utf8.hpp"

namespace korvane::shell {

#if defined(__WXGTK__)
namespace {

// The web view's native object is a WebKitWebView, whose library the web view back end has already
// loaded; its entry points are looked up there rather than compiled against its headers.
using RunJavascript = void (*)(void* web_view, const char* script, void* cancellable,
                               void* callback, void* user_data);
using EvaluateJavascript = void (*)(void* web_view, const char* script, long length,
                                    const char* world_name, const char* source_uri,
                                    void* cancellable, void* callback, void* user_data);

struct WebKitEntryPoints {
  RunJavascript run = nullptr;
  EvaluateJavascript evaluate = nullptr;
};

const WebKitEntryPoints& entry_points() {
  static const WebKitEntryPoints points = [] {
    WebKitEntryPoints p;
    // The newer call first; the older one is deprecated but present in every 2.x release.
    p.evaluate = reinterpret_cast<EvaluateJavascript>(dlsym(RTLD_DEFAULT, "webkit_web_view_evaluate_javascript"));
    p.run = reinterpret_cast<RunJavascript>(dlsym(RTLD_DEFAULT, "webkit_web_view_run_javascript"));
    if (!p.evaluate && !p.run) {
      log::warn(kShellLogTarget, "WebKit's script entry points not found; using the web view's own");
    }
    return p;
  }();
  return points;
}

}  // namespace

void run_page_script(wxWebView& view, const char* script) {
  const auto& points = entry_points();
  void* native = view.GetNativeBackend();
  if (native && points.evaluate) {
    points.evaluate(native, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  } else if (native && points.run) {
    points.run(native, script, nullptr, nullptr, nullptr);
  } else {
    view.RunScriptAsync(wxString::FromUTF8(script));
  }
}

#elif defined(__WXOSX__)

// The native object is a WKWebView; its evaluateJavaScript:completionHandler: runs the script as
// is, through the Objective-C runtime so that this file stays C++.
void run_page_script(wxWebView& view, const char* script) {
  id web_view = static_cast<id>(view.GetNativeBackend());
  if (!web_view) {
    view.RunScriptAsync(wxString::FromUTF8(script));
    return;
  }
  auto make_string = reinterpret_cast<id (*)(Class, SEL, const char*)>(objc_msgSend);
  auto evaluate = reinterpret_cast<void (*)(id, SEL, id, id)>(objc_msgSend);
  Class string_class = objc_getClass("NSString");
  SEL from_utf8 = sel_registerName("stringWithUTF8String:");
  id text = make_string(string_class, from_utf8, script);
  if (!text) {
    // Bytes that are not UTF-8 give no string at all; the page still gets its message, with
    // those bytes replaced, rather than WebKit a nil script.
    text = make_string(string_class, from_utf8, utf8::lossy(script).c_str());
  }
  evaluate(web_view, sel_registerName("evaluateJavaScript:completionHandler:"), text, nil);
}

#else

void run_page_script(wxWebView& view, const char* script) {
  view.RunScriptAsync(wxString::FromUTF8(script));
}

#endif

}  // namespace korvane::shell
