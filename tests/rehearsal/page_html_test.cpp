// The page of a target's screens: what the web view is given, before any script runs.
#include <gtest/gtest.h>

#include "sim/builder.hpp"
#include "sim/page_html.hpp"

namespace korvane::sim {
namespace {

TEST(RehearsalPage, EscapesTextsAndShowsOnlyTheFirstScreen) {
  const TargetDef target = TargetBuilder()
                               .banner("2025 <TAXES>")
                               .screen("Q&A \"one\"")
                               .text_field("Amount <b>", "5 & 6")
                               .format(FieldFormat::Currency)
                               .button("Skip", "Last")
                               .screen("Middle")
                               .button("Continue")
                               .screen("Last")
                               .back_button()
                               .build();
  const std::string html = page_html(target);
  EXPECT_NE(html.find("<h2 class=\"banner\">2025 &lt;TAXES&gt;</h2>"), std::string::npos);
  EXPECT_NE(html.find("<h1>Q&amp;A &quot;one&quot;</h1>"), std::string::npos);
  EXPECT_NE(html.find("<label for=\"s0-e0\">Amount &lt;b&gt;</label><input type=\"text\" id=\"s0-e0\""),
            std::string::npos);
  EXPECT_NE(html.find("value=\"5 &amp; 6\""), std::string::npos);
  EXPECT_NE(html.find("data-format=\"currency\""), std::string::npos);
  // A button to a named screen goes to its position.
  EXPECT_NE(html.find("data-effect=\"goto\" data-goes-to=\"2\""), std::string::npos);
  EXPECT_NE(html.find("data-screen=\"0\" data-heading=\"Q&amp;A &quot;one&quot;\" data-start=\"1\""),
            std::string::npos);
  EXPECT_NE(html.find("data-screen=\"1\" data-heading=\"Middle\" hidden"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
}

}  // namespace
}  // namespace korvane::sim
