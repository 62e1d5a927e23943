// The sentence a recogniser hands to its message sender, under one lock
// shared by the recogniser, the sender and the call driver. Until the
// recogniser listens it holds a placeholder, which is never a sentence.
#pragma once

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

private:
    mutable std::mutex m_lock;
    std::string m_text;
    bool m_placeholder = true;
};
