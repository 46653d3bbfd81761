/*
 * Embeds a short excerpt of a text's MD5 hex digest in the text itself and checks it later. The
 * value has no marker: it is found as the first run of lower-case hex characters, so
 * InsertCheckValue accepts only positions where VerifyCheckValue will find it again. The digest
 * covers the text without the value.
 */
#include "uCheckValue.h"

#include <QByteArray>
#include <QCryptographicHash>

static_assert(CheckValueOffset + CheckValueLength <= 32, "the excerpt must lie inside the digest");

namespace {

bool IsCheckChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

} // namespace

std::string Md5Hex(std::string_view Bytes)
{
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(Bytes.data(), static_cast<qsizetype>(Bytes.size())), QCryptographicHash::Md5);
    const QByteArray hex = digest.toHex();
    return std::string(hex.constData(), static_cast<std::size_t>(hex.size()));
}

std::string CheckValueOf(std::string_view Text)
{
    return Md5Hex(Text).substr(CheckValueOffset, CheckValueLength);
}

bool FindCheckValue(std::string_view Text, std::size_t &Position, std::size_t &Length)
{
    std::size_t start = 0;
    // For "XY12ab-9" this gives position 2 and length 4. Without a run both outputs stay
    // untouched.
    while (start < Text.size() && !IsCheckChar(Text[start]))
        ++start;
    if (start == Text.size())
        return false;
    std::size_t end = start;
    while (end < Text.size() && IsCheckChar(Text[end]))
        ++end;
    Position = start;
    Length = end - start;
    return true;
}

bool VerifyCheckValue(std::string_view Signed, std::string &Text)
{
    std::size_t position = 0;
    std::size_t length = 0;
    // A longer or shorter first run is rejected, and Text is written only on success.
    if (!FindCheckValue(Signed, position, length) || length != CheckValueLength)
        return false;
    std::string rest;
    rest.reserve(Signed.size() - length);
    rest.append(Signed.substr(0, position));
    rest.append(Signed.substr(position + length));
    if (Signed.substr(position, length) != CheckValueOf(rest))
        return false;
    Text = std::move(rest);
    return true;
}

bool InsertCheckValue(std::string &Text, std::size_t Position)
{
    if (Position > Text.size())
        return false;
    for (std::size_t i = 0; i < Position; ++i) {
        if (IsCheckChar(Text[i]))
            return false;
    }
    // A hex character right after the value would lengthen the run.
    if (Position < Text.size() && IsCheckChar(Text[Position]))
        return false;
    Text.insert(Position, CheckValueOf(Text));
    return true;
}
