/*
 * Checks an answer against its offer stream by stream, and turns selections and a peer's host name
 * block into text for display.
 */
#include "ChannelSelection.h"

#include "console/Console.h"
#include "console/PrintableText.h"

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
        // The last cell gets no gap: six cells of 3 characters and five gaps of 4 give 18 + 20 =
        // 38.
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

std::string host_name_from_block(const char (&block)[HOST_NAME_BLOCK])
{
    // The bound is tested before the byte is read, so a block without a NUL stops at 63.
    size_t len = 0;
    while (len < HOST_NAME_BLOCK - 1 && block[len] != '\0') ++len;
    return printable_text(block, len);
}
