/*
 * Checks that sentence_from_hypothesis joins words with single blanks and cuts the result at 255
 * bytes; a null, empty or blank hypothesis gives an empty sentence.
 */
#include "speech/Sentence.h"

#include <gtest/gtest.h>

#include <string>

TEST(Sentence, WordsAreSeparatedBySingleBlanks)
{
    struct Case {
        const char *hyp;
        std::string sentence;
    } cases[] = {
        {nullptr, ""},
        {"", ""},
        {"  \t ", ""},
        {"go forward ten meters", "go forward ten meters"},
        {" go  forward\tten meters ", "go forward ten meters"},
    };
    for (const auto &c : cases) EXPECT_EQ(sentence_from_hypothesis(c.hyp), c.sentence) << c.hyp;
}

TEST(Sentence, IsCutAtTheMostOneRecordCarries)
{
    // 60 words of "word" make 299 bytes with their blanks.
    std::string hyp;
    for (int i = 0; i < 60; ++i) hyp += "word ";
    const std::string sentence = sentence_from_hypothesis(hyp.c_str());
    ASSERT_EQ(sentence.size(), 255u);
    // The cut counts bytes, not words: 51 times "word " is exactly 255, so the sentence ends in a
    // blank.
    EXPECT_EQ(sentence, hyp.substr(0, 255));

    const std::string oneLongWord(300, 'x');
    EXPECT_EQ(sentence_from_hypothesis(oneLongWord.c_str()), std::string(255, 'x'));
}
