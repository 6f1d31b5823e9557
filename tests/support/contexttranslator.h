// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QTranslator>

// A translator that knows every text of one translation context and nothing
// of any other: it answers "<tag>" followed by the source text.
class ContextTranslator : public QTranslator
{
public:
    ContextTranslator(const QByteArray &context, const QString &tag)
        : m_context(context)
        , m_tag(tag)
    {
    }

    QString translate(const char *context, const char *sourceText, const char * = nullptr, int = -1) const override
    {
        if (m_context != context)
            return QString();
        return m_tag + QString::fromUtf8(sourceText);
    }

    bool isEmpty() const override { return false; }

private:
    QByteArray m_context;
    QString m_tag;
};
