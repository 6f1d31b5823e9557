// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVariant>

class CBlock;

// What a placed block shows the editor, as one JSON object; the text output
// is printed from the same object, so both always say the same.
class BlockReport
{
public:
    explicit BlockReport(CBlock *block);

    // Writes one property through Qt's property system and records what the
    // block answered. Returns false when the block refused the value.
    bool write(const QString &name, const QVariant &value);

    QJsonObject toJson() const;
    // The block as it is now, after the writes.
    QJsonObject snapshot() const;
    QString toText() const;

    // The properties the block declares itself, beyond CBlock's.
    static QStringList ownPropertyNames(const CBlock *block);

private:
    static QJsonArray ports(const QVector<class CPort> &ports);
    static QString portsText(const QJsonArray &ports);

    CBlock *m_block;
    QJsonObject m_initial;
    QJsonArray m_writes;
};
