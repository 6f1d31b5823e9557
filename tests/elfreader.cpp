/*
 * Reads a whole ELF file into memory and answers questions about its program headers, dynamic
 * entries and undefined symbols. load() has to succeed first: it checks the header, then copies
 * the tables out of m_data, and the queries work on those copies. Strings are fetched from m_data
 * on demand, with the dynamic string table's virtual address mapped to a file offset through the
 * PT_LOAD segments.
 */
#include "elfreader.h"

#include <QFile>

#include <algorithm>
#include <cstring>

bool ElfReader::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = file.errorString();
        return false;
    }
    m_data = file.readAll();

    const auto *header = reinterpret_cast<const Elf64_Ehdr *>(at(0, sizeof(Elf64_Ehdr)));
    if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0
        || header->e_ident[EI_CLASS] != ELFCLASS64) {
        m_error = QStringLiteral("not a 64-bit ELF file");
        return false;
    }
    if (!readTable(header->e_phoff, header->e_phnum, header->e_phentsize, m_programHeaders)
        || !readTable(header->e_shoff, header->e_shnum, header->e_shentsize, m_sections)) {
        m_error = QStringLiteral("truncated headers");
        return false;
    }
    if (const Elf64_Phdr *dynamic = programHeader(PT_DYNAMIC)) {
        if (!readTable(dynamic->p_offset, dynamic->p_filesz / sizeof(Elf64_Dyn), sizeof(Elf64_Dyn), m_dynamic)) {
            m_error = QStringLiteral("truncated dynamic section");
            return false;
        }
        // DT_NULL ends the table and what follows is padding; without one, nothing is erased.
        const auto end = std::find_if(m_dynamic.begin(), m_dynamic.end(),
                                      [](const Elf64_Dyn &entry) { return entry.d_tag == DT_NULL; });
        m_dynamic.erase(end, m_dynamic.end());
    }
    return true;
}

bool ElfReader::hasProgramHeader(Elf64_Word type) const
{
    return programHeader(type) != nullptr;
}

const Elf64_Phdr *ElfReader::programHeader(Elf64_Word type) const
{
    for (const Elf64_Phdr &phdr : m_programHeaders) {
        if (phdr.p_type == type)
            return &phdr;
    }
    return nullptr;
}

Elf64_Xword ElfReader::dynamicValue(Elf64_Sxword tag) const
{
    for (const Elf64_Dyn &entry : m_dynamic) {
        if (entry.d_tag == tag)
            return entry.d_un.d_val;
    }
    return 0;
}

bool ElfReader::hasDynamic(Elf64_Sxword tag) const
{
    for (const Elf64_Dyn &entry : m_dynamic) {
        if (entry.d_tag == tag)
            return true;
    }
    return false;
}

QList<QByteArray> ElfReader::dynamicStrings(Elf64_Sxword tag) const
{
    QList<QByteArray> strings;
    for (const Elf64_Dyn &entry : m_dynamic) {
        if (entry.d_tag == tag)
            strings << dynamicString(entry.d_un.d_val);
    }
    return strings;
}

QList<QByteArray> ElfReader::undefinedSymbols() const
{
    QList<QByteArray> names;
    for (const Elf64_Shdr &section : m_sections) {
        // sh_link of a dynamic symbol table is the index of the section holding its names.
        if (section.sh_type != SHT_DYNSYM || section.sh_link >= Elf64_Word(m_sections.size()))
            continue;
        const Elf64_Shdr &strtab = m_sections.at(int(section.sh_link));
        for (Elf64_Off off = 0; off + sizeof(Elf64_Sym) <= section.sh_size; off += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, at(section.sh_offset + off, sizeof sym), sizeof sym);
            // A name offset of 0 means no name, as in the reserved first symbol.
            if (sym.st_shndx == SHN_UNDEF && sym.st_name != 0 && sym.st_name < strtab.sh_size)
                names << QByteArray(m_data.constData() + strtab.sh_offset + sym.st_name);
        }
    }
    return names;
}

template <typename Entry>
bool ElfReader::readTable(Elf64_Off offset, Elf64_Xword count, Elf64_Xword entrySize, QVector<Entry> &table) const
{
    for (Elf64_Xword i = 0; i < count; ++i) {
        // The caller's entrySize sets the stride, the struct sets how much is copied; memcpy is
        // used since the offset need not be aligned for Entry.
        const char *p = at(offset + i * entrySize, sizeof(Entry));
        if (!p)
            return false;
        Entry entry;
        std::memcpy(&entry, p, sizeof entry);
        table << entry;
    }
    return true;
}

const char *ElfReader::at(Elf64_Off offset, Elf64_Xword size) const
{
    // Subtracting avoids the overflow that offset + size could have. In a 100-byte file, offset 90
    // with size 20 fails because only 10 bytes are left.
    if (offset > Elf64_Off(m_data.size()) || size > Elf64_Off(m_data.size()) - offset)
        return nullptr;
    return m_data.constData() + offset;
}

Elf64_Off ElfReader::fileOffset(Elf64_Addr address) const
{
    for (const Elf64_Phdr &phdr : m_programHeaders) {
        // Uses p_filesz, not p_memsz, since a segment's zero-filled tail has no bytes in the file.
        // With p_vaddr 0x2000 and p_offset 0x1000, address 0x2010 gives 0x1010.
        if (phdr.p_type == PT_LOAD && address >= phdr.p_vaddr && address < phdr.p_vaddr + phdr.p_filesz)
            return phdr.p_offset + (address - phdr.p_vaddr);
    }
    return 0;
}

QByteArray ElfReader::dynamicString(Elf64_Xword offset) const
{
    // DT_STRTAB holds an address, not a file offset; a result of 0 counts as no table.
    const Elf64_Off table = fileOffset(dynamicValue(DT_STRTAB));
    const char *text = table ? at(table + offset, 1) : nullptr;
    return text ? QByteArray(text, int(qstrnlen(text, uint(m_data.size() - (text - m_data.constData())))))
                : QByteArray();
}
