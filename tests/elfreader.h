#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <elf.h>

// Just enough of a 64-bit ELF reader to check how a shared object was linked.
class ElfReader
{
public:
    bool load(const QString &path);
    QString errorString() const { return m_error; }

    const QVector<Elf64_Phdr> &programHeaders() const { return m_programHeaders; }
    bool hasProgramHeader(Elf64_Word type) const;
    const Elf64_Phdr *programHeader(Elf64_Word type) const;

    // Value of a dynamic entry, or 0 when the tag is absent.
    Elf64_Xword dynamicValue(Elf64_Sxword tag) const;
    bool hasDynamic(Elf64_Sxword tag) const;
    QList<QByteArray> dynamicStrings(Elf64_Sxword tag) const;

    QList<QByteArray> undefinedSymbols() const;

private:
    template <typename Entry>
    bool readTable(Elf64_Off offset, Elf64_Xword count, Elf64_Xword entrySize, QVector<Entry> &table) const;
    const char *at(Elf64_Off offset, Elf64_Xword size) const;
    Elf64_Off fileOffset(Elf64_Addr address) const;
    QByteArray dynamicString(Elf64_Xword offset) const;

    QByteArray m_data;
    QString m_error;
    QVector<Elf64_Phdr> m_programHeaders;
    QVector<Elf64_Dyn> m_dynamic;
    QVector<Elf64_Shdr> m_sections;
};
