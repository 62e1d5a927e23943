/*
 * Hands over one sentence at a time: replace() stores it and wakes the waiter, take() empties the
 * text, and one mutex guards text and placeholder flag.
 */
#include "CMessageText.h"

CMessageText::CMessageText(const char *placeholder) : m_text(placeholder) {}

void CMessageText::clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_text.clear();
    m_placeholder = false;
}

void CMessageText::replace(const std::string &sentence)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_text = sentence;
        m_placeholder = false;
    }
    m_sentenceCame.notify_all();
}

bool CMessageText::empty() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_text.empty();
}

void CMessageText::wait_for_sentence(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // The predicate covers a sentence stored before the wait began, and spurious wakeups.
    m_sentenceCame.wait_for(lock, timeout, [this] { return !m_placeholder && !m_text.empty(); });
}

std::string CMessageText::take()
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::string sentence;
    // Swapping with an empty string returns the text and clears it in one step.
    if (!m_placeholder) sentence.swap(m_text);
    return sentence;
}
