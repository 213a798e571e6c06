// HTML made text as a mail client shows it.
#include "fit_html.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row goes through the whole conversion, parser included, and its complete text is compared,
// so a change to one element's spacing can break rows written for another.
TEST(FitHtml, Text) {
  struct Case {
    // No expected text ends in a line end, since take() strips them. An empty cell leaves its
    // separator pending and the next cell sets it again, so 3, an empty cell and 4 give "3 | 4".
    std::string_view html, text;
  } cases[] = {
      {"<p>One</p><p>Two &amp; three</p>", "One\n\nTwo & three"},
      {"a<br>b<BR/>c", "a\nb\nc"},
      {"<style>p{}</style><script>x<y</script>seen", "seen"},
      {"<!-- hidden --> shown", "shown"},
      {"many    blanks\n\tand lines", "many blanks and lines"},
      {"&lt;&#65;&#x42;&gt; &euro;&nbsp;1 &bogus; &", "<AB> \xe2\x82\xac\xc2\xa0" "1 &bogus; &"},
      {"&eacute;&Auml;&hellip;&amp", "\xc3\xa9\xc3\x84\xe2\x80\xa6&"},
      {"unclosed <b", "unclosed"},
      {"<>x", "<>x"},  // no tag: text, as an HTML5 parser reads it
      {"<table><tr><td>Cell one</td><td>Cell two</td></tr><tr><td>3</td><td></td><td>4</td></tr>"
       "</table>after",
       "Cell one | Cell two\n3 | 4\n\nafter"},
      {"<ul><li>a</li><li>b<ul><li>c</li></ul></li></ul><ol start=3><li>x<li>y</ol>",
       "* a\n* b\n  * c\n\n3. x\n4. y"},
      {"<a href=\"https://example.org/x\">the list</a>, <a href=\"https://example.org\">"
       "https://example.org</a>, <a href=\"mailto:pa3xyz@example.nl\">pa3xyz@example.nl</a>, "
       "<a href=\"#top\">top</a>",
       "the list <https://example.org/x>, https://example.org, pa3xyz@example.nl, top"},
      {"<head><title>Shop</title></head><div hidden>no</div><span style=\"DISPLAY: none\">no"
       "</span><p style=\"visibility:hidden\">no</p><div>yes</div>",
       "yes"},
      {"<pre>  a   b\n c</pre>d", "  a   b\n c\n\nd"},
      {"<h1>Title</h1>text<hr>end", "Title\n\ntext\nend"},
      {"<img src=x alt=\"[logo]\"> Shop", "[logo] Shop"},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ lets the loop go on after a mismatch; the trace tells which row failed.
    SCOPED_TRACE(c.html);
    EXPECT_EQ(fit::html_to_text(c.html), c.text);
  }
}

// A mail's HTML may nest without end: the text comes out, and nothing overruns the stack.
TEST(FitHtml, DeepNesting) {
  std::string html;
  // 16 bytes a round make 1,600,000, under the 2 MiB bounded_html keeps, so the final word is not
  // cut off. Its depth limit of 200 is reached in round 67, as div, ul and b count but li does
  // not.
  for (int i = 0; i < 100000; ++i) html += "<div><ul><li><b>";
  html += "deep";
  // Searched for, not compared, because a list mark and its indent precede the word.
  EXPECT_NE(fit::html_to_text(html).find("deep"), std::string::npos);
}

}  // namespace
