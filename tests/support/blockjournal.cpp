// SPDX-License-Identifier: BSD-3-Clause
#include "blockjournal.h"

#include <QMetaEnum>

// Records a block's signals as lines of text in the order they arrive, until take() hands them
// over.
BlockJournal::BlockJournal(CBlock *block)
{
    connect(block, &CBlock::signalPortOperation, this,
            [this](CBlock::PortOperation operation, const QString &name) {
                const char *kind = QMetaEnum::fromType<CBlock::PortOperation>().valueToKey(operation);
                QString entry = QString::fromLatin1(kind);
                // Lowers only the first letter: a key "Abc" for port "I3" is recorded as "abc I3".
                entry[0] = entry[0].toLower();
                m_entries << entry + QLatin1Char(' ') + name;
            });
    connect(block, &CBlock::signalPortSizeChanged, this,
            [this] { m_entries << QStringLiteral("signalPortSizeChanged"); });
    connect(block, &CBlock::signalErrorDisplay, this,
            [this](const QString &message) { m_entries << QStringLiteral("signalErrorDisplay ") + message; });
}

QStringList BlockJournal::take()
{
    QStringList taken;
    // The swap leaves the journal empty, so the next call returns only later entries.
    taken.swap(m_entries);
    return taken;
}
