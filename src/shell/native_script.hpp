#pragma once
// Runs a script in the page without wxWebView::RunScriptAsync, which wraps every script in eval()
// and so fails under a content security policy that forbids eval.
class wxWebView;

namespace korvane::shell {

// Starts `script` in the page's main world; its result is not awaited. Falls back to
// RunScriptAsync where the native back end's entry point is not available.
void run_page_script(wxWebView& view, const char* script);

}  // namespace korvane::shell
