// How a recognised word sequence becomes the text of one sentence.
#pragma once

#include <string>

// The words of the engine's hypothesis separated by single blanks, cut at
// the most one message record carries. Empty for a null or blank hypothesis.
std::string sentence_from_hypothesis(const char *hyp);
