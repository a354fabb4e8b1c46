/*
 * Picks elements out of XML by plain string search instead of parsing it, which is enough for
 * parts whose form the tests know. FindElements passes attribute values through DecodeXmlText but
 * leaves the inner text raw; CellTextOf turns such text into what a reader shows by dropping tags,
 * then decoding references, then cell escapes. OneElement adds a check that there is exactly one
 * match. Wrong counts and unknown references are reported as failures of the running test.
 */
#include "tests/formats/xlsx/xml_probe.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "tests/support/utf8_encode.hpp"

namespace xlsx_test {

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::vector<XmlElement> FindElements(std::string_view xml, std::string_view name) {
  std::vector<XmlElement> found;
  std::string open = "<";
  open += name;
  std::string close = "</";
  close += name;
  close += '>';
  size_t pos = 0;
  while ((pos = xml.find(open, pos)) != std::string_view::npos) {
    size_t after = pos + open.size();
    // The name must end here, or a search for "c" would also take "<cols>". Skipping to after lets
    // the search go on behind the false match.
    if (after >= xml.size() || (xml[after] != ' ' && xml[after] != '>' && xml[after] != '/')) {
      pos = after;
      continue;
    }
    // The first '>' ends the tag, so attribute values must carry that character as a reference.
    size_t tagEnd = xml.find('>', after);
    if (tagEnd == std::string_view::npos) break;
    XmlElement e;
    e.selfClosing = xml[tagEnd - 1] == '/';
    // Attributes: name="value" pairs.
    std::string_view attrs = xml.substr(after, tagEnd - after - (e.selfClosing ? 1 : 0));
    size_t a = 0;
    // For r="A1" t="s" the first '=' gives the name r and the value A1. The search then resumes
    // behind the closing quote, so an '=' inside a value is not taken for another attribute. No
    // space may stand around the '='.
    while ((a = attrs.find('=', a)) != std::string_view::npos) {
      size_t nameEnd = a;
      size_t nameBegin = attrs.rfind(' ', nameEnd);
      nameBegin = nameBegin == std::string_view::npos ? 0 : nameBegin + 1;
      char quote = attrs[a + 1];
      size_t valueEnd = attrs.find(quote, a + 2);
      e.attrs[std::string(attrs.substr(nameBegin, nameEnd - nameBegin))] =
          DecodeXmlText(attrs.substr(a + 2, valueEnd - (a + 2)));
      a = valueEnd + 1;
    }
    if (e.selfClosing) {
      pos = tagEnd + 1;
    } else {
      // The nearest closing tag is taken as the match, which is why elements of one name must not
      // nest.
      size_t end = xml.find(close, tagEnd + 1);
      if (end == std::string_view::npos) break;
      e.inner = std::string(xml.substr(tagEnd + 1, end - tagEnd - 1));
      pos = end + close.size();
    }
    found.push_back(std::move(e));
  }
  return found;
}

XmlElement OneElement(std::string_view xml, std::string_view name) {
  std::vector<XmlElement> all = FindElements(xml, name);
  EXPECT_EQ(all.size(), 1u) << "elements named " << name;
  return all.size() == 1 ? all[0] : XmlElement{};
}

std::string DecodeXmlText(std::string_view raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      out += raw[i];
      continue;
    }
    size_t semi = raw.find(';', i);
    std::string ref(raw.substr(i + 1, semi - i - 1));
    if (ref == "amp")
      out += '&';
    else if (ref == "lt")
      out += '<';
    else if (ref == "gt")
      out += '>';
    else if (ref == "quot")
      out += '"';
    else if (ref == "apos")
      out += '\'';
    else if (ref.size() > 1 && ref[0] == '#' && ref[1] == 'x')
      test_support::AppendUtf8(out, uint32_t(std::strtoul(ref.c_str() + 2, nullptr, 16)));
    else if (ref.size() > 1 && ref[0] == '#')
      test_support::AppendUtf8(out, uint32_t(std::strtoul(ref.c_str() + 1, nullptr, 10)));
    else
      ADD_FAILURE() << "unknown reference &" << ref << ";";
    // Decoded output is not scanned again: "&amp;lt;" becomes "&lt;" and stays so.
    i = semi;
  }
  return out;
}

std::string CellTextOf(std::string_view inner) {
  // Character data only: drop every tag.
  std::string raw;
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '<') {
      i = inner.find('>', i);
      continue;
    }
    raw += inner[i];
  }
  // Tags are gone before references are decoded, so a '<' that came from "&lt;" is kept as text.
  std::string text = DecodeXmlText(raw);
  // _xHHHH_ stands for the character U+HHHH.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape takes 7 characters: "_x0041_" gives "A". The underscore decoded from "_x005F_" is
    // not looked at again, so "_x005F_x0041_" gives the literal text "_x0041_".
    if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && isHex(text[i + 2]) && isHex(text[i + 3]) &&
        isHex(text[i + 4]) && isHex(text[i + 5]) && text[i + 6] == '_') {
      test_support::AppendUtf8(out, uint32_t(std::strtoul(text.substr(i + 2, 4).c_str(), nullptr, 16)));
      i += 6;
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace xlsx_test
