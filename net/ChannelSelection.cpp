#include "ChannelSelection.h"

#include "app/Console.h"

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
    std::string out(text, len);
    for (char &c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) c = '?';
    }
    return out;
}

std::string host_name_from_block(const char (&block)[HOST_NAME_BLOCK])
{
    size_t len = 0;
    while (len < HOST_NAME_BLOCK - 1 && block[len] != '\0') ++len;
    return printable_text(block, len);
}
