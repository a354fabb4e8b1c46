#pragma once

// Just enough XML reading for the tests to pick elements out of a part
// without comparing whole files: elements by name, their attributes, and
// their text with references decoded.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx_test {

struct XmlElement {
  std::map<std::string, std::string> attrs;  // values with references decoded
  std::string inner;                         // raw XML between the tags ("" when self-closing)
  bool selfClosing = false;
};

// Every element named name (exact qualified name), in document order. Elements
// of that name must not nest.
std::vector<XmlElement> FindElements(std::string_view xml, std::string_view name);

// The one element named name; a test failure (and an empty element) when
// there is not exactly one.
XmlElement OneElement(std::string_view xml, std::string_view name);

// Character data with &amp; &lt; &gt; &quot; &apos; &#N; &#xH; decoded (as UTF-8).
std::string DecodeXmlText(std::string_view raw);

// The text of an <si> or <t> as a reader shows it: tags dropped, references
// decoded, and the cell-text escapes _xHHHH_ decoded.
std::string CellTextOf(std::string_view inner);

}  // namespace xlsx_test
