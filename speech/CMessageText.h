// The sentence a recogniser hands to its message sender, under one lock
// shared by the recogniser, the sender and the call driver. Until the
// recogniser listens it holds a placeholder, which is never a sentence.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

class CMessageText {
public:
    explicit CMessageText(const char *placeholder);

    // The recogniser listens: the placeholder goes.
    void clear();
    // A new sentence, replacing one that was not taken yet.
    void replace(const std::string &sentence);
    bool empty() const;
    // The waiting sentence, leaving the text empty; empty when there is
    // none or only the placeholder.
    std::string take();
    // Waits until a sentence waits or the time has passed.
    void wait_for_sentence(std::chrono::milliseconds timeout);

private:
    mutable std::mutex m_lock;
    std::condition_variable m_sentenceCame;
    std::string m_text;
    bool m_placeholder = true;
};
