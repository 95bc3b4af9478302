/*
 * Splits a camera text at two commas, writing the outputs only after all checks have passed.
 */
#include "pairing/ParseUpnpMessage.h"

bool ParseUpnpMessage(const std::string& text, std::size_t start, std::string& model,
    std::string& mac, std::string& ip)
{
    if (start > text.size()) {
        return false;
    }
    const std::size_t first = text.find(',', start);
    if (first == std::string::npos) {
        return false;
    }
    const std::size_t second = text.find(',', first + 1);
    if (second == std::string::npos || second + 1 >= text.size()) {
        return false;
    }
    // "Added,a,b,c" with start 6 has its commas at 7 and 9, giving "a", "b" and "c".
    model = text.substr(start, first - start);
    mac = text.substr(first + 1, second - first - 1);
    ip = text.substr(second + 1);
    return true;
}
