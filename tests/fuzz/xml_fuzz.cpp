// libFuzzer target for the XML reader: any bytes must parse or fail cleanly,
// and what was read must be a well-formed tree that look-ups and copies walk.
#include "uXML.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

size_t Walk(const TXmlElement &element, int depth)
{
    if (depth > TXmlParser::kMaxDepth + 1)
        std::abort();
    size_t count = 1;
    for (int i = 0; i < element.Elements.Count(); ++i) {
        const TXmlElement *child = element.Elements[i];
        if (child->Index() != i)
            std::abort();
        (void)Child(&element, child->Name);
        count += Walk(*child, depth + 1);
    }
    for (const auto &attribute : element.Attributes) {
        if (attribute.Quote != '"' && attribute.Quote != '\'')
            std::abort();
        if (!HasAttribute(element.Attributes, attribute.Name))
            std::abort();
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    TXmlParser parser;
    const int32_t result = parser.Parse(text);
    if (result < -1 || (result >= 0 && static_cast<size_t>(result) > size))
        std::abort();
    if (!parser.Root)
        std::abort();
    const size_t count = Walk(*parser.Root, 1);
    TXmlElement copy(*parser.Root);
    if (Walk(copy, 1) != count)
        std::abort();
    (void)XmlDecodeEntities(text);
    return 0;
}
