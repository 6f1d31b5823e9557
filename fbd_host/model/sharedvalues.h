// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cstddef>
#include <iterator>
#include <set>

// One copy of each value that many hold alike (the port names of a type's
// blocks, their titles), for values Qt shares implicitly: each holder keeps
// the one copy rather than a text or a list of its own. A value no holder
// keeps any more is let go once the values kept have doubled, so values
// that differ for every holder cost no more than they did. An empty value
// is its own.
template<typename T>
class SharedValues
{
public:
    T shared(const T &value)
    {
        if (value.isEmpty())
            return value;
        if (m_values.size() >= 2 * m_kept + 64) {
            for (auto it = m_values.begin(); it != m_values.end();)
                it = it->isDetached() ? m_values.erase(it) : std::next(it);
            m_kept = m_values.size();
        }
        return *m_values.insert(value).first;
    }

private:
    // Lists of port names differing in length share their first names
    // (I1, I2, ...): the length tells most apart at once.
    struct ShorterFirst {
        bool operator()(const T &a, const T &b) const
        {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        }
    };
    std::set<T, ShorterFirst> m_values;
    std::size_t m_kept = 0;
};
