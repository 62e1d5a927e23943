#include "ChannelSelection.h"

#include "app/Console.h"

bool answer_fits_offer(const ChannelSelection &offer, const ChannelSelection &answer)
{
    for (int byte = 0; byte < CHANNEL_COUNT; ++byte)
        if (answer[byte] && !offer[byte]) return false;
    return true;
}

std::string channel_row(const ChannelSelection &selection)
{
    std::string row;
    for (int byte = 0; byte < CHANNEL_COUNT; ++byte) {
        row += "  ";
        row += selection[byte] ? 'o' : 'x';
        if (byte < CHANNEL_COUNT - 1) row += "    ";
    }
    return row;
}

std::string channel_table(const ChannelSelection &selection, const char *header)
{
    std::string table = CLEAR_LINE_20_OPEN;
    table += "\n";
    table += header;
    table += "\nImage  Audio  Mssag  Image  Audio  Mssag\n";
    table += "----------------------------------------\n";
    table += channel_row(selection);
    table += "\n\n";
    return table;
}

std::string printable_text(const char *text, size_t len)
{
    std::string out;
    out.reserve(len);
    for (size_t i = 0; i < len; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // C1 controls (U+0080 to U+009F) in their UTF-8 form: terminals obey
        // them as they do ESC sequences (0xC2 0x9B is a CSI).
        const bool c1 = byte == 0xC2 && i + 1 < len && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c1) {
            out += '?';
            ++i;
            continue;
        }
        out += byte < 0x20 || byte == 0x7F ? '?' : text[i];
    }
    return out;
}

std::string host_name_from_block(const char (&block)[HOST_NAME_BLOCK])
{
    size_t len = 0;
    while (len < HOST_NAME_BLOCK - 1 && block[len] != '\0') ++len;
    return printable_text(block, len);
}
