#pragma once
// A target's screens as one real HTML document, for a web view to show (the rehearsal program):
// the same description that the simulated World serves, in controls that a web engine exposes
// to accessibility as it would a tax program's pages.
//
// Every screen is a <section> of its own, shown one at a time: the banner above all of them,
// the screen's heading (<h1>), then its elements in order. A text field is an <input> with one
// <label for> (its title); a pop-up a <select> with its options after an empty, hidden choice
// (nothing chosen yet); check boxes and radio buttons <input>s with a <label for>, radios of one
// group sharing a name; buttons <button>s, headings <h2>, static texts <p>, links <a>, groups
// <div>s. A description is the element's aria-description.
//
// The page's script moves between screens as the World does (Next, GoTo, Back, Nothing, presses
// ignored, a race, the transition's blank while the next screen loads) and tells its host what
// happens through the message handler `rehearsal` (window.webkit.messageHandlers.rehearsal), one
// JSON text per message:
//   {"kind":"loaded"}                                      the document is ready
//   {"kind":"shown","screen":I,"heading":H}                screen I (target order) now shows
//   {"kind":"values","screen":I,"fields":{},"popups":{},"checkBoxes":{},"radios":{}}
//                                                          what it holds, after every change
//   {"kind":"left","screen":I, ...the same members}        it was left, holding this
//   {"kind":"press","screen":H,"title":T,"ignored":B,"byClick":B}
//   {"kind":"commit","field":ID,"text":T}                  a formatted field lost focus
// The host answers a commit with window.rehearsal.formatted(ID, TEXT) and makes the page busy
// with window.rehearsal.hold(SECONDS), which holds the page's thread.
#include <string>
#include <string_view>

#include "sim/definitions.hpp"

namespace korvane::sim {

inline constexpr std::string_view kPageMessageHandler = "rehearsal";

std::string page_html(const TargetDef& target);

}  // namespace korvane::sim
