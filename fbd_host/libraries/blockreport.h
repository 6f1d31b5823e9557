// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVariant>

class CBlock;

// What a placed block shows the editor, as one JSON object; the text output
// is made from the same object, so both always say the same.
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
    // The report as fbd-inspect prints it, from toJson()'s object.
    static QString text(const QJsonObject &report);

private:
    static QJsonArray ports(const QVector<class CPort> &ports);
    static QString portsText(const QJsonArray &ports);

    CBlock *m_block;
    QJsonObject m_initial;
    QJsonArray m_writes;
};
