// The channel table both sides print, and the peer's host name made safe.
#include "net/ChannelSelection.h"
#include "console/PrintableText.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(ChannelTable, WholeTableWithItsHeader)
{
    const ChannelSelection selection{1, 1, 0, 1, 0, 0};
    EXPECT_EQ(channel_table(selection, "Send   Send   Send   Recv   Recv   Recv"),
              "\r                    \n"
              "Send   Send   Send   Recv   Recv   Recv\n"
              "Image  Audio  Mssag  Image  Audio  Mssag\n"
              "----------------------------------------\n"
              "  o      o      x      o      x      x\n"
              "\n");
}

TEST(ChannelTable, RowMarksEveryByte)
{
    struct Case {
        ChannelSelection selection;
        const char *row;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0}, "  x      x      x      x      x      x"},
        {{1, 1, 1, 1, 1, 1}, "  o      o      o      o      o      o"},
        {{0, 0, 0, 1, 0, 1}, "  x      x      x      o      x      o"},
        // Any nonzero byte runs its stream, whatever a peer sent.
        {{0xFF, 0, 2, 0, 0x80, 0}, "  o      x      o      x      o      x"},
    };
    for (const Case &c : cases) {
        const std::string row = channel_row(c.selection);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(row.size(), 38u);
    }
}

TEST(PeerHostName, CutAtNulOr63BytesWithControlsShownAsQuestionMarks)
{
    struct Case {
        std::string block;
        std::string shown;
    };
    const Case cases[] = {
        {std::string("alice-pc\0junk", 13), "alice-pc"},
        {std::string(64, 'A'), std::string(63, 'A')},
        {"evil\x1b[2J\x07name", "evil?[2J?name"},
        {"tab\there\r\ndel\x7f", "tab?here??del?"},
        // Bytes above 0x7F (names in other scripts) are the peer's own text.
        {"\xe5\xb1\xb1\xe7\x94\xb0", "\xe5\xb1\xb1\xe7\x94\xb0"},
        // but not the C1 controls in UTF-8 (a CSI, a NEL); a no-break space is.
        {"csi\xc2\x9b" "2Jnel\xc2\x85\xc2\xa0", "csi?2Jnel?\xc2\xa0"},
    };
    for (const Case &c : cases) {
        char block[HOST_NAME_BLOCK] = {};
        std::memcpy(block, c.block.data(), std::min<size_t>(c.block.size(), HOST_NAME_BLOCK));
        EXPECT_EQ(host_name_from_block(block), c.shown);
    }
}

TEST(PeerText, WellFormedUtf8PassesAndEveryIllFormedPieceIsAQuestionMark)
{
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"plain text", "plain text"},
        // Two, three and four bytes, the highest code point among them.
        {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf",
         "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf"},
        // Lone bytes 0x80 to 0x9F: C1 controls on an 8-bit terminal.
        {"a\x9b" "2Jb\x85" "c\x80\x9f", "a?2Jb?c??"},
        // Other lone continuation bytes and bytes that never start a character.
        {"\xa0\xbf\xc0\xc1\xf5\xff", "??????"},
        // A character cut in the middle: one '?' for the part that came.
        {"x\xe6\x97y", "x?y"},
        {"end\xf0\x9f\x98", "end?"},
        {"\xc3", "?"},
        // Overlong forms of '/', of NUL and of U+FFFF; surrogates; above U+10FFFF.
        {"\xc0\xaf|\xc0\x80|\xe0\x80\xaf|\xf0\x8f\xbf\xbf", "??|??|???|????"},
        {"\xed\xa0\x80|\xf4\x90\x80\x80", "???|????"},
        // The C1 controls in their UTF-8 form; a no-break space is text.
        {"\xc2\x9b" "2J\xc2\x85\xc2\xa0", "?2J?\xc2\xa0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(printable_text(c.text.data(), c.text.size()), c.shown) << c.text;
}
