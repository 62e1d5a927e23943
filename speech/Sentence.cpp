/*
 * Joins the words of a hypothesis with single blanks, up to one record's text.
 */
#include "Sentence.h"

#include "MessageRecord.h"

#include <sstream>

std::string sentence_from_hypothesis(const char *hyp)
{
    std::string sentence;
    if (!hyp) return sentence;
    std::istringstream words(hyp);
    std::string word;
    while (words >> word) {
        if (!sentence.empty()) sentence += ' ';
        sentence += word;
        if (sentence.size() >= MAX_TEXT) break;
    }
    // The last word may overshoot: 250 bytes, a blank and 9 more make 260, cut to 255.
    if (sentence.size() > MAX_TEXT) sentence.resize(MAX_TEXT);
    return sentence;
}
