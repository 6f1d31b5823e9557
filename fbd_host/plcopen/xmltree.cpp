// SPDX-License-Identifier: BSD-3-Clause
#include "xmltree.h"

#include <librarycall.h>

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <utility>

QString XmlNode::attribute(const QString &qualifiedName) const
{
    for (const QXmlStreamAttribute &attribute : attributes) {
        if (attribute.qualifiedName() == qualifiedName)
            return attribute.value().toString();
    }
    return QString();
}

void XmlNode::setAttribute(const QString &qualifiedName, const QString &value)
{
    // Read through a const view first: attributes copied from another node
    // share its list until one is changed.
    const QXmlStreamAttributes &current = attributes;
    for (int i = 0; i < current.size(); ++i) {
        if (current[i].qualifiedName() == qualifiedName) {
            if (current[i].value() != value)
                attributes[i] = QXmlStreamAttribute(qualifiedName, value);
            return;
        }
    }
    attributes.append(qualifiedName, value);
}

void XmlNode::removeAttribute(const QString &qualifiedName)
{
    QXmlStreamAttributes kept;
    for (const QXmlStreamAttribute &attribute : attributes) {
        if (attribute.qualifiedName() != qualifiedName)
            kept.append(attribute);
    }
    attributes = kept;
}

bool XmlNode::hasLocalName(const QString &local) const
{
    // Asked of each child looked through: the name ends with `local`,
    // whole or after its prefix's colon (a local name holds none), which
    // most names of another length tell from their size alone.
    const qsizetype size = name.size();
    const qsizetype localSize = local.size();
    if (size < localSize || (size > localSize && name.at(size - localSize - 1) != QLatin1Char(':')))
        return false;
    const QChar *from = name.constEnd() - localSize;
    // The local name is what follows the first colon.
    return std::equal(from, name.constEnd(), local.constBegin())
        && std::find(name.constBegin(), name.constEnd(), QLatin1Char(':'))
        == (size > localSize ? from - 1 : name.constEnd());
}

XmlNode *XmlNode::child(const QString &localName) const
{
    for (const auto &node : children) {
        if (node->kind == Element && node->hasLocalName(localName))
            return node.get();
    }
    return nullptr;
}

std::vector<XmlNode *> XmlNode::childElements(const QString &localName) const
{
    std::vector<XmlNode *> found;
    for (const auto &node : children) {
        if (node->kind == Element && (localName.isEmpty() || node->hasLocalName(localName)))
            found.push_back(node.get());
    }
    return found;
}

QString XmlNode::innerText() const
{
    QString text;
    for (const auto &node : children) {
        if (node->kind == Text || node->kind == CData)
            text += node->text;
    }
    return text;
}

std::shared_ptr<XmlNode> XmlNode::element(const QString &name, const QXmlStreamAttributes &attributes)
{
    auto node = std::make_shared<XmlNode>();
    node->kind = Element;
    node->name = name;
    node->attributes = attributes;
    return node;
}

std::shared_ptr<XmlNode> XmlNode::textNode(const QString &text)
{
    auto node = std::make_shared<XmlNode>();
    node->kind = Text;
    node->text = text;
    return node;
}

namespace XmlTree {

namespace {

// Far above what any tool writes (a PLCopen project nests a few dozen
// deep, an element has a handful of attributes), and low enough that
// writing and freeing the tree, which recurse over it, stay small on the
// stack.
constexpr int MaxDepth = 512;
constexpr int MaxAttributes = 1024;

// The first start tag with more attributes than MaxAttributes, found before
// QXmlStreamReader, whose duplicate check takes the square of their number.
// Returns its offset, or -1.
qsizetype crowdedTag(const QByteArray &data)
{
    const char *p = data.constData();
    const char *end = p + data.size();
    while (p < end) {
        const char *open = static_cast<const char *>(memchr(p, '<', size_t(end - p)));
        if (!open)
            return -1;
        const auto skipTo = [&](const char *from, const char *marker) {
            const QByteArray m(marker);
            const qsizetype at = data.indexOf(m, from - data.constData());
            return at < 0 ? end : data.constData() + at + m.size();
        };
        if (qstrncmp(open, "<!--", 4) == 0) {
            p = skipTo(open + 4, "-->");
        } else if (qstrncmp(open, "<![CDATA[", 9) == 0) {
            p = skipTo(open + 9, "]]>");
        } else if (qstrncmp(open, "<?", 2) == 0) {
            p = skipTo(open + 2, "?>");
        } else {
            int attributes = 0;
            char quote = 0;
            p = open + 1;
            for (; p < end; ++p) {
                if (quote) {
                    if (*p == quote)
                        quote = 0;
                } else if (*p == '"' || *p == '\'') {
                    quote = *p;
                } else if (*p == '=') {
                    if (++attributes > MaxAttributes)
                        return open - data.constData();
                } else if (*p == '>') {
                    break;
                }
            }
        }
    }
    return -1;
}

QString crowdedError(const QByteArray &data, qsizetype offset)
{
    const QByteArray before = data.left(offset);
    return QStringLiteral("line %1, column %2: an element with more than %3 attributes")
        .arg(before.count('\n') + 1)
        .arg(offset - (before.lastIndexOf('\n') + 1) + 1)
        .arg(MaxAttributes);
}

// One copy of each name and of each short value: a project spells a few
// dozen names and a few hundred short values (ids, coordinates, pin names)
// over and over, and the tree is kept for as long as the file is open.
class Strings
{
public:
    template<typename Text>
    QString name(const Text &text)
    {
        // Copied before it is looked up: the reader holds the name at the
        // end of its buffer as often as not, and Qt 6's string hash reads
        // whole 16-byte blocks (within the page, past the buffer), which
        // memcheck reports.
        QString spelled = text.toString();
        const auto it = m_kept.constFind(spelled);
        if (it != m_kept.constEnd())
            return *it;
        m_kept.insert(spelled);
        return spelled;
    }
    template<typename Text>
    QString value(const Text &text)
    {
        return text.size() <= 16 ? name(text) : text.toString();
    }

private:
    QSet<QString> m_kept;
};

// An element as the reader stands on its start, with its namespace
// declarations and its attributes as written.
void readStart(const QXmlStreamReader &reader, XmlNode &node, Strings &strings)
{
    node.kind = XmlNode::Element;
    node.name = strings.name(reader.qualifiedName());
    node.namespaceUri = strings.name(reader.namespaceUri());
    const QXmlStreamNamespaceDeclarations declarations = reader.namespaceDeclarations();
    const QXmlStreamAttributes attributes = reader.attributes();
    node.attributes.reserve(declarations.size() + attributes.size());
    for (const QXmlStreamNamespaceDeclaration &declaration : declarations) {
        const QString prefix = declaration.prefix().toString();
        node.attributes.append(prefix.isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + prefix,
                               strings.name(declaration.namespaceUri()));
    }
    for (const QXmlStreamAttribute &attribute : attributes) {
        // Defaults a DTD would add: there is no DTD, so none.
        if (!attribute.isDefault())
            node.attributes.append(strings.name(attribute.qualifiedName()), strings.value(attribute.value()));
    }
}

// Text, a comment or a processing instruction; false for what is not kept
// (whitespace between elements, the document's own start and end).
bool readLeaf(const QXmlStreamReader &reader, bool preserveSpace, XmlNode &node, Strings &strings)
{
    switch (reader.tokenType()) {
    case QXmlStreamReader::Characters:
        if (reader.isWhitespace() && !reader.isCDATA() && !preserveSpace)
            return false;
        node.kind = reader.isCDATA() ? XmlNode::CData : XmlNode::Text;
        node.text = strings.value(reader.text());
        return true;
    case QXmlStreamReader::Comment:
        node.kind = XmlNode::Comment;
        node.text = reader.text().toString();
        return true;
    case QXmlStreamReader::ProcessingInstruction:
        node.kind = XmlNode::ProcessingInstruction;
        node.name = reader.processingInstructionTarget().toString();
        node.text = reader.processingInstructionData().toString();
        return true;
    default:
        return false;
    }
}

// The reader counts in UTF-16 units of the text it decoded; the elements
// kept as their bytes need offsets into the bytes. The reader's offsets
// only grow, so one pass over the bytes turns them all.
class ByteOffsets
{
public:
    explicit ByteOffsets(const QByteArray &data)
        : m_data(data)
    {
        // The reader does not count a byte order mark.
        if (data.startsWith("\xEF\xBB\xBF"))
            m_bytes = 3;
    }

    qint64 at(qint64 characters)
    {
        const qint64 size = m_data.size();
        while (m_characters < characters && m_bytes < size) {
            const auto lead = static_cast<unsigned char>(m_data.at(m_bytes));
            const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            m_bytes += length;
            m_characters += length == 4 ? 2 : 1;
        }
        return std::min(m_bytes, size);
    }

private:
    const QByteArray &m_data;
    qint64 m_characters = 0;
    qint64 m_bytes = 0;
};

} // namespace

namespace {

// Whether every sequence of `data` is well-formed UTF-8: a decoder puts a
// replacement character for each byte of one that is not, and the offsets
// would no longer meet the elements they were taken for.
bool wellFormedUtf8(const QByteArray &data)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data.constData());
    const auto *end = p + data.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const int length = *p >= 0xC2 && *p < 0xE0 ? 2
            : *p >= 0xE0 && *p < 0xF0              ? 3
            : *p >= 0xF0 && *p < 0xF5              ? 4
                                                   : 0;
        if (length == 0 || end - p < length)
            return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
        }
        // Overlong forms, surrogates and beyond U+10FFFF.
        if ((*p == 0xE0 && p[1] < 0xA0) || (*p == 0xED && p[1] >= 0xA0) || (*p == 0xF0 && p[1] < 0x90)
            || (*p == 0xF4 && p[1] >= 0x90))
            return false;
        p += length;
    }
    return true;
}

// Whether the offsets parse() takes are into `data` itself: UTF-8, which
// is what a file without another encoding declared is.
bool isUtf8(const QByteArray &data)
{
    // UTF-16 and UTF-32 put a zero byte among the first four.
    if (data.startsWith("\xFE\xFF") || data.startsWith("\xFF\xFE") || data.left(4).contains('\0'))
        return false;
    const qsizetype start = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    if (data.mid(start, 5) == "<?xml") {
        const qsizetype close = data.indexOf("?>", start);
        const QByteArray declaration = data.mid(start, close < 0 ? -1 : close - start);
        static const QRegularExpression encoding(QStringLiteral("encoding\\s*=\\s*[\"']([^\"']*)[\"']"));
        const QRegularExpressionMatch match = encoding.match(QString::fromLatin1(declaration));
        if (match.hasMatch() && match.captured(1).compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0)
            return false;
    }
    return wellFormedUtf8(data);
}

} // namespace

namespace {

// `checked`: bytes of a document read before (or written by this writer),
// in UTF-8 without a tag crowded with attributes, read again without
// offsets.
std::shared_ptr<XmlNode> parse(const QByteArray &data, QString &error, bool checked)
{
    if (const qsizetype crowded = checked ? -1 : crowdedTag(data); crowded >= 0) {
        error = crowdedError(data, crowded);
        return nullptr;
    }
    QXmlStreamReader reader(data);
    // xml:space="preserve" of each open element: whitespace there is text.
    std::vector<bool> preserve{false};
    auto document = std::make_shared<XmlNode>();
    document->kind = XmlNode::Document;
    std::vector<XmlNode *> open{document.get()};
    Strings strings;
    const bool utf8 = !checked && isUtf8(data);
    ByteOffsets offsets(data);
    const auto fail = [&reader, &error](const QString &what) {
        error =
            QStringLiteral("line %1, column %2: %3").arg(reader.lineNumber()).arg(reader.columnNumber()).arg(what);
        return nullptr;
    };
    while (!reader.atEnd()) {
        LibraryCall::tick();
        const QXmlStreamReader::TokenType token = reader.readNext();
        XmlNode *parent = open.back();
        // Made for what is kept only: most tokens are the whitespace
        // between elements and their end tags.
        const auto made = [&reader] {
            auto node = std::make_shared<XmlNode>();
            node->line = reader.lineNumber();
            node->column = qint32(qMin(reader.columnNumber(), qint64(std::numeric_limits<qint32>::max())));
            return node;
        };
        switch (token) {
        case QXmlStreamReader::DTD:
            return fail(QStringLiteral("a document type declaration (DTD) is not accepted"));
        case QXmlStreamReader::EntityReference:
            return fail(QStringLiteral("the entity \"%1\" is not declared").arg(reader.name().toString()));
        case QXmlStreamReader::StartElement: {
            if (int(open.size()) > MaxDepth)
                return fail(QStringLiteral("elements nested more than %1 deep").arg(MaxDepth));
            const std::shared_ptr<XmlNode> node = made();
            readStart(reader, *node, strings);
            if (utf8) {
                // A start tag has no '<' inside it: an attribute's value may
                // not hold one.
                node->begin = data.lastIndexOf('<', offsets.at(reader.characterOffset()) - 1);
            }
            parent->children.push_back(node);
            open.push_back(node.get());
            const auto space = reader.attributes().value(QLatin1String("xml:space"));
            preserve.push_back(space.isNull() ? preserve.back() : space == QLatin1String("preserve"));
            break;
        }
        case QXmlStreamReader::EndElement:
            if (utf8)
                open.back()->end = offsets.at(reader.characterOffset());
            open.pop_back();
            preserve.pop_back();
            break;
        default: {
            XmlNode leaf;
            if (readLeaf(reader, preserve.back(), leaf, strings)) {
                const std::shared_ptr<XmlNode> node = made();
                node->kind = leaf.kind;
                node->name = std::move(leaf.name);
                node->text = std::move(leaf.text);
                parent->children.push_back(node);
            }
            break;
        }
        }
    }
    if (reader.hasError())
        return fail(reader.errorString());
    return document;
}

} // namespace

std::shared_ptr<XmlNode> parse(const QByteArray &data, QString &error)
{
    return parse(data, error, false);
}

std::vector<const XmlNode *> pathTo(const XmlNode *node, const XmlNode *target)
{
    if (node == target)
        return {node};
    for (const auto &child : node->children) {
        std::vector<const XmlNode *> path = pathTo(child.get(), target);
        if (!path.empty()) {
            path.insert(path.begin(), node);
            return path;
        }
    }
    return {};
}

QByteArray contextOf(const std::vector<const XmlNode *> &path)
{
    std::map<QString, QString> inForce;
    for (const XmlNode *node : path) {
        for (const QXmlStreamAttribute &attribute : node->attributes) {
            const QString name = attribute.qualifiedName().toString();
            if (name == QLatin1String("xmlns") || name.startsWith(QLatin1String("xmlns:"))
                || name == QLatin1String("xml:space"))
                inForce[name] = attribute.value().toString();
        }
    }
    QByteArray context;
    for (const auto &declaration : inForce)
        context += ' ' + declaration.first.toUtf8() + "=\"" + declaration.second.toHtmlEscaped().toUtf8() + '"';
    return context;
}

std::shared_ptr<XmlNode> keptAsBytes(const std::shared_ptr<XmlNode> &node,
                                     const std::shared_ptr<const XmlSource> &source)
{
    const QByteArray &bytes = source->bytes;
    if (node->kind != XmlNode::Element || node->source || node->begin < 0 || node->end <= node->begin
        || node->end > bytes.size())
        return node;
    // Its own start and end, or the offsets went wrong: then the tree stays.
    const QByteArray name = node->name.toUtf8();
    const qint64 afterName = node->begin + 1 + name.size();
    if (bytes.at(node->begin) != '<' || bytes.mid(node->begin + 1, name.size()) != name || afterName >= node->end
        || !QByteArray(" \t\r\n/>").contains(bytes.at(afterName)) || bytes.at(node->end - 1) != '>')
        return node;
    auto kept = std::make_shared<XmlNode>();
    kept->kind = XmlNode::Element;
    kept->name = node->name;
    kept->namespaceUri = node->namespaceUri;
    kept->line = node->line;
    kept->column = node->column;
    kept->begin = node->begin;
    kept->end = node->end;
    kept->source = source;
    // Where the element stood: what it carries moves by as far as it has.
    kept->keptPosition = positionOf(*node);
    return kept;
}

QPointF positionOf(const XmlNode &element)
{
    if (element.source)
        return element.keptPosition;
    const XmlNode *position = element.child(QStringLiteral("position"));
    bool okX = false;
    bool okY = false;
    const double x = position ? position->attribute(QStringLiteral("x")).toDouble(&okX) : 0;
    const double y = position ? position->attribute(QStringLiteral("y")).toDouble(&okY) : 0;
    return okX && okY ? QPointF(x, y) : QPointF(qQNaN(), qQNaN());
}

namespace {

// Reads an element again from bytes QXmlStreamReader read as that element
// before: well-formed, in UTF-8, its prefixes declared. It does what that
// reader does to them (line ends, references, attribute values,
// whitespace between elements), and gives up on what it does not do the
// same way for certain.
class KeptReader
{
public:
    KeptReader(const char *begin, const char *end)
        : m_p(begin)
        , m_end(end)
    {
    }

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // The declarations and xml:space in force, as XmlSource::context has
    // them.
    bool context(const QByteArray &context)
    {
        KeptReader reader(context.constData(), context.constData() + context.size());
        std::vector<Attribute> attributes;
        if (!reader.attributes(attributes) || reader.m_p != reader.m_end)
            return false;
        for (Attribute &attribute : attributes) {
            if (attribute.name == QLatin1String("xml:space"))
                m_preserve.push_back(attribute.value == QLatin1String("preserve"));
            else if (!declare(attribute))
                return false;
        }
        return true;
    }

    std::shared_ptr<XmlNode> element()
    {
        auto node = std::make_shared<XmlNode>();
        if (m_p == m_end || *m_p != '<' || !element(*node) || m_p != m_end)
            return nullptr;
        return node;
    }

private:
    struct Attribute {
        QString name;
        QString value;
    };
    struct Declaration {
        QString prefix;
        QString uri;
    };

    // What each byte is to the loops below.
    enum Class : unsigned char {
        InText = 1,  // ends a run of text or an attribute's value
        InValue = 2, // ends a run of an attribute's value
        EndsName = 4,
        Beyond = 8, // not ASCII
    };
    static unsigned char classOf(char c)
    {
        static const std::array<unsigned char, 256> classes = [] {
            std::array<unsigned char, 256> made{};
            for (const char c : {'<', '&', '\r'})
                made[static_cast<unsigned char>(c)] |= InText | InValue;
            for (const char c : {'\n', '\t', '"', '\''})
                made[static_cast<unsigned char>(c)] |= InValue;
            for (const char c : {' ', '\t', '\n', '\r', '=', '>', '/', '<', '"', '\''})
                made[static_cast<unsigned char>(c)] |= EndsName;
            for (int c = 0x80; c < 0x100; ++c)
                made[c] |= Beyond;
            return made;
        }();
        return classes[static_cast<unsigned char>(c)];
    }

    void skipSpace()
    {
        while (m_p < m_end && isSpace(*m_p))
            ++m_p;
    }

    // A name's bytes, up to what cannot be part of it.
    QString name()
    {
        const char *from = m_p;
        unsigned char seen = 0;
        while (m_p < m_end && !(classOf(*m_p) & EndsName))
            seen |= classOf(*m_p++);
        const auto size = int(m_p - from);
        KnownNames &known = knownNames();
        std::vector<Name> &names = known.names;
        const auto is = [from, size](const Name &name) {
            return name.spelled.size() == size && std::memcmp(name.spelled.constData(), from, size_t(size)) == 0;
        };
        // Looked for where it was last found first: each of the few dozen
        // names of a file has a slot of its own, as a rule.
        const std::size_t slot = size == 0 ? 0
                                           : (std::size_t(size) * 31 + static_cast<unsigned char>(*from) * 7
                                              + static_cast<unsigned char>(m_p[-1]))
                % known.lastFound.size();
        if (const int at = known.lastFound[slot]; at > 0 && is(names[std::size_t(at - 1)]))
            return names[std::size_t(at - 1)].name;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (is(names[i])) {
                known.lastFound[slot] = static_cast<unsigned char>(i + 1);
                return names[i].name;
            }
        }
        QString name = text(from, m_p, !(seen & Beyond));
        // Begun again when full: a file read later may name its elements
        // otherwise.
        if (names.size() == 64) {
            names.clear();
            known.lastFound.fill(0);
        }
        names.push_back({QByteArray(from, size), name});
        known.lastFound[slot] = static_cast<unsigned char>(names.size());
        return name;
    }

    static QString text(const char *from, const char *to, bool ascii)
    {
        const auto size = int(to - from);
        if (size == 0)
            return QString(); // as the reader's empty text is
        return ascii ? QString::fromLatin1(from, size) : QString::fromUtf8(from, size);
    }
    static QString text(const char *from, const char *to)
    {
        return text(from, to, std::none_of(from, to, [](char c) { return classOf(c) & Beyond; }));
    }

    // Appends the reference at m_p (past its '&'); false for one that is
    // not predefined or a character's.
    bool reference(QString &out)
    {
        const char *semicolon = static_cast<const char *>(std::memchr(m_p, ';', size_t(m_end - m_p)));
        if (!semicolon)
            return false;
        const QByteArray name = QByteArray::fromRawData(m_p, int(semicolon - m_p));
        m_p = semicolon + 1;
        if (name == "lt")
            out += QLatin1Char('<');
        else if (name == "gt")
            out += QLatin1Char('>');
        else if (name == "amp")
            out += QLatin1Char('&');
        else if (name == "quot")
            out += QLatin1Char('"');
        else if (name == "apos")
            out += QLatin1Char('\'');
        else if (name.startsWith('#')) {
            bool ok = false;
            const uint code = name.startsWith("#x") ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                return false;
            const char32_t character = code;
            out += QString::fromUcs4(&character, 1);
        } else {
            return false;
        }
        return true;
    }

    // Text up to the next '<' or to `quote`, line ends as one '\n' and, in
    // an attribute's value, whitespace as spaces.
    bool characters(QString &out, char quote, bool &referenced)
    {
        const char *plain = m_p;
        unsigned char seen = 0;
        const auto flush = [&] {
            if (m_p > plain)
                out += text(plain, m_p, !(seen & Beyond));
            seen = 0;
        };
        const unsigned char stops = quote ? InValue : InText;
        while (m_p < m_end) {
            while (m_p < m_end && !(classOf(*m_p) & stops))
                seen |= classOf(*m_p++);
            if (m_p == m_end || *m_p == '<' || *m_p == quote)
                break;
            const char c = *m_p;
            if (c == '"' || c == '\'') { // the other quote
                ++m_p;
                continue;
            }
            flush();
            ++m_p;
            if (c == '&') {
                referenced = true;
                if (!reference(out))
                    return false;
            } else {
                if (c == '\r' && m_p < m_end && *m_p == '\n')
                    ++m_p;
                out += QLatin1Char(quote ? ' ' : '\n');
            }
            plain = m_p;
        }
        flush();
        return m_p < m_end;
    }

    bool attributes(std::vector<Attribute> &attributes)
    {
        for (;;) {
            skipSpace();
            if (m_p == m_end || *m_p == '>' || *m_p == '/')
                return true;
            Attribute attribute;
            attribute.name = name();
            skipSpace();
            if (attribute.name.isEmpty() || m_p == m_end || *m_p != '=')
                return false;
            ++m_p;
            skipSpace();
            if (m_p == m_end || (*m_p != '"' && *m_p != '\''))
                return false;
            const char quote = *m_p++;
            bool referenced = false;
            if (!characters(attribute.value, quote, referenced) || *m_p != quote)
                return false;
            ++m_p;
            attributes.push_back(std::move(attribute));
        }
    }

    static bool isDeclaration(const QString &name)
    {
        return name.startsWith(QLatin1String("xmlns")) && (name.size() == 5 || name.at(5) == QLatin1Char(':'));
    }

    bool declare(const Attribute &attribute)
    {
        if (attribute.name == QLatin1String("xmlns"))
            m_declarations.push_back({QString(), attribute.value});
        else if (attribute.name.startsWith(QLatin1String("xmlns:")))
            m_declarations.push_back({attribute.name.mid(6), attribute.value});
        else
            return false;
        return true;
    }

    bool resolve(const QString &qualified, QString &uri) const
    {
        const int colon = qualified.indexOf(QLatin1Char(':'));
        const QStringView prefix = colon < 0 ? QStringView() : QStringView(qualified).left(colon);
        for (auto it = m_declarations.rbegin(); it != m_declarations.rend(); ++it) {
            if (it->prefix == prefix) {
                uri = it->uri;
                return true;
            }
        }
        // No default namespace is none; a prefix nobody declared (xml: is
        // one) is left to the reader.
        return colon < 0;
    }

    // The element whose '<' m_p is at, with what is inside it.
    bool element(XmlNode &node)
    {
        if (++m_depth > MaxDepth)
            return false;
        ++m_p;
        node.kind = XmlNode::Element;
        node.line = 1;
        node.column = 1;
        node.name = name();
        // One list for every element: its attributes are taken before its
        // children are read.
        m_attributes.clear();
        if (node.name.isEmpty() || !attributes(m_attributes) || m_p == m_end)
            return false;
        const std::size_t declared = m_declarations.size();
        const std::size_t spaced = m_preserve.size();
        node.attributes.reserve(int(m_attributes.size()));
        // Declarations first, as the reader gives them apart.
        for (const Attribute &attribute : m_attributes) {
            if (isDeclaration(attribute.name)) {
                declare(attribute);
                node.attributes.append(attribute.name, attribute.value);
            }
        }
        for (const Attribute &attribute : m_attributes) {
            if (isDeclaration(attribute.name))
                continue;
            if (attribute.name == QLatin1String("xml:space"))
                m_preserve.push_back(attribute.value == QLatin1String("preserve"));
            node.attributes.append(attribute.name, attribute.value);
        }
        if (!resolve(node.name, node.namespaceUri))
            return false;
        const bool empty = *m_p == '/';
        if (empty && (++m_p == m_end || *m_p != '>'))
            return false;
        ++m_p;
        if (!empty && !content(node))
            return false;
        m_declarations.resize(declared);
        m_preserve.resize(spaced);
        --m_depth;
        return true;
    }

    bool content(XmlNode &node)
    {
        const bool preserve = !m_preserve.empty() && m_preserve.back();
        // The children are gathered in a list kept for this depth and given
        // to the node at its end in one piece, not grown child by child.
        const auto level = std::size_t(m_depth);
        std::vector<std::vector<std::shared_ptr<XmlNode>>> &gathered = scratch();
        if (gathered.size() <= level)
            gathered.resize(level + 1);
        gathered[level].clear();
        // Emptied however it ends: what a failed read made goes with it.
        const auto emptied = qScopeGuard([&gathered, level] { gathered[level].clear(); });
        const auto add = [&gathered, level](std::shared_ptr<XmlNode> child) {
            gathered[level].push_back(std::move(child));
        };
        for (;;) {
            if (m_p == m_end)
                return false;
            if (*m_p != '<' && !preserve) {
                // The whitespace between elements, which is not kept, is
                // passed over without being made into text first.
                const char *p = m_p;
                while (p < m_end && isSpace(*p))
                    ++p;
                if (p < m_end && *p == '<') {
                    m_p = p;
                    continue;
                }
            }
            if (*m_p != '<') {
                auto text = std::make_shared<XmlNode>();
                text->kind = XmlNode::Text;
                text->line = 1;
                text->column = 1;
                bool referenced = false;
                if (!characters(text->text, 0, referenced))
                    return false;
                const bool space = std::all_of(text->text.constBegin(), text->text.constEnd(), [](QChar c) {
                    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
                });
                // Whether the reader takes a reference's whitespace for
                // whitespace is not this reader's to guess.
                if (space && referenced)
                    return false;
                if (!space || preserve)
                    add(std::move(text));
                continue;
            }
            const auto startsWith = [this](const char *marker) {
                const std::size_t size = std::strlen(marker);
                return std::size_t(m_end - m_p) >= size && std::memcmp(m_p, marker, size) == 0;
            };
            if (m_end - m_p > 1 && m_p[1] != '/' && m_p[1] != '!' && m_p[1] != '?') {
                auto child = std::make_shared<XmlNode>();
                if (!element(*child))
                    return false;
                add(std::move(child));
                continue;
            }
            if (startsWith("</")) {
                const char *close = static_cast<const char *>(std::memchr(m_p, '>', size_t(m_end - m_p)));
                if (!close)
                    return false;
                m_p = close + 1;
                std::vector<std::shared_ptr<XmlNode>> &children = gathered[level];
                node.children.assign(std::make_move_iterator(children.begin()),
                                     std::make_move_iterator(children.end()));
                return true;
            }
            if (startsWith("<!--") || startsWith("<![CDATA[")) {
                const bool comment = startsWith("<!--");
                const char *from = m_p + (comment ? 4 : 9);
                const QByteArray marker = comment ? "-->" : "]]>";
                const qsizetype at = QByteArray::fromRawData(from, int(m_end - from)).indexOf(marker);
                if (at < 0 || std::memchr(from, '\r', size_t(at)))
                    return false;
                auto leaf = std::make_shared<XmlNode>();
                leaf->kind = comment ? XmlNode::Comment : XmlNode::CData;
                leaf->line = 1;
                leaf->column = 1;
                leaf->text = text(from, from + at);
                add(std::move(leaf));
                m_p = from + at + 3;
                continue;
            }
            if (startsWith("<?") || startsWith("<!"))
                return false;
            auto child = std::make_shared<XmlNode>();
            if (!element(*child))
                return false;
            add(std::move(child));
        }
    }

    const char *m_p;
    const char *m_end;
    int m_depth = 0;
    std::vector<Declaration> m_declarations;
    std::vector<bool> m_preserve;
    std::vector<Attribute> m_attributes;
    struct Name {
        QByteArray spelled;
        QString name;
    };
    // Each name once on this thread: a file's elements share a few dozen
    // names, which every element read again would otherwise make anew.
    struct KnownNames {
        std::vector<Name> names;
        // Where in `names` a name of each slot was last found, plus one.
        std::array<unsigned char, 128> lastFound{};
    };
    static KnownNames &knownNames()
    {
        static thread_local KnownNames names;
        return names;
    }
    // One reader reads its elements' contents at a time on a thread.
    static std::vector<std::vector<std::shared_ptr<XmlNode>>> &scratch()
    {
        static thread_local std::vector<std::vector<std::shared_ptr<XmlNode>>> lists;
        return lists;
    }
};

} // namespace

std::shared_ptr<XmlNode> readKept(const XmlNode &kept)
{
    if (!kept.source || kept.begin < 0 || kept.end > kept.source->bytes.size() || kept.begin >= kept.end)
        return nullptr;
    const XmlSource &source = *kept.source;
    KeptReader reader(source.bytes.constData() + kept.begin, source.bytes.constData() + kept.end);
    return reader.context(source.context) ? reader.element() : nullptr;
}

std::shared_ptr<XmlNode> parseWritten(const QByteArray &data)
{
    // What toByteArray() writes: the declaration, then the one element.
    static const QByteArray declaration = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    if (!data.startsWith(declaration))
        return nullptr;
    const char *begin = data.constData() + declaration.size();
    const char *end = data.constData() + data.size();
    while (begin < end && KeptReader::isSpace(*begin))
        ++begin;
    while (end > begin && KeptReader::isSpace(end[-1]))
        --end;
    // A comment or an instruction before it is left to parse().
    if (end - begin < 2 || *begin != '<' || begin[1] == '!' || begin[1] == '?')
        return nullptr;
    std::shared_ptr<XmlNode> root = KeptReader(begin, end).element();
    if (!root)
        return nullptr;
    auto document = std::make_shared<XmlNode>();
    document->kind = XmlNode::Document;
    document->children.push_back(std::move(root));
    return document;
}

std::shared_ptr<XmlNode> whole(const XmlNode &kept)
{
    if (kept.read)
        return kept.read;
    const XmlSource &source = *kept.source;
    const auto keep = [&kept, &source](const std::shared_ptr<XmlNode> &read) {
        // Where it is in the file; bytes the writer made are no file's.
        read->begin = source.file ? kept.begin : -1;
        read->end = source.file ? kept.end : -1;
        read->line = kept.line;
        read->column = kept.column;
        kept.read = read;
        return read;
    };
    if (std::shared_ptr<XmlNode> read = readKept(kept))
        return keep(read);
    // Read where it was: inside an element declaring what is declared there.
    QByteArray text = "<kept" + source.context + '>';
    text += QByteArray::fromRawData(source.bytes.constData() + kept.begin, int(kept.end - kept.begin));
    text += "</kept>";
    QString error;
    // Its bytes were read (or written) as this element once: in UTF-8, and
    // the element alone between the wrapper's tags.
    const std::shared_ptr<XmlNode> document = parse(text, error, true);
    const std::vector<XmlNode *> wrapper = document ? document->childElements() : std::vector<XmlNode *>();
    for (const auto &child :
         wrapper.empty() ? std::vector<std::shared_ptr<XmlNode>>() : wrapper.front()->children) {
        if (child->kind == XmlNode::Element)
            return keep(child);
    }
    // The same bytes were read as this element in the same context once:
    // this is not reached. Were it, what stands of the element is kept.
    qWarning("an element kept from line %lld cannot be read again: %s", kept.line, qPrintable(error));
    auto left = std::make_shared<XmlNode>(kept);
    left->source = nullptr;
    if (!std::isnan(kept.keptPosition.x()) && !std::isnan(kept.keptPosition.y())) {
        const int colon = kept.name.indexOf(QLatin1Char(':'));
        QXmlStreamAttributes at;
        at.append(QStringLiteral("x"), QString::number(kept.keptPosition.x(), 'g', 17));
        at.append(QStringLiteral("y"), QString::number(kept.keptPosition.y(), 'g', 17));
        auto position = XmlNode::element(kept.name.left(colon + 1) + QStringLiteral("position"), at);
        position->namespaceUri = kept.namespaceUri;
        left->children.push_back(position);
    }
    return left;
}

std::shared_ptr<XmlNode> whole(const std::shared_ptr<XmlNode> &node)
{
    return node->source ? whole(*node) : node;
}

bool hasText(const XmlNode &node)
{
    return std::any_of(node.children.begin(), node.children.end(), [](const auto &child) {
        return child->kind == XmlNode::Text || child->kind == XmlNode::CData;
    });
}

void write(QXmlStreamWriter &writer, const XmlNode &node)
{
    LibraryCall::tick();
    if (node.source) {
        write(writer, *whole(node));
        return;
    }
    switch (node.kind) {
    case XmlNode::Document:
        writer.writeStartDocument();
        for (const auto &child : node.children)
            write(writer, *child);
        writer.writeEndDocument();
        break;
    case XmlNode::Element:
        // Names as spelled, declarations as attributes: prefixes stay.
        if (node.children.empty())
            writer.writeEmptyElement(node.name);
        else
            writer.writeStartElement(node.name);
        for (const QXmlStreamAttribute &attribute : node.attributes)
            writer.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
        if (!node.children.empty()) {
            // Mixed content (XHTML documentation, text kept as spaced) gets
            // no line breaks or indentation of the writer's: they would be
            // part of its text.
            const bool formatting = writer.autoFormatting();
            if (hasText(node))
                writer.setAutoFormatting(false);
            for (const auto &child : node.children)
                write(writer, *child);
            writer.writeEndElement();
            writer.setAutoFormatting(formatting);
        }
        break;
    case XmlNode::Text:
        writer.writeCharacters(node.text);
        break;
    case XmlNode::CData:
        writer.writeCDATA(node.text);
        break;
    case XmlNode::Comment:
        writer.writeComment(node.text);
        break;
    case XmlNode::ProcessingInstruction:
        writer.writeProcessingInstruction(node.name, node.text);
        break;
    }
}

namespace {

// The writer's own steps for the nodes appendFormatted() takes, without its
// bookkeeping for namespaces and its device: a made element is most of
// what a save after an edit of every block writes.
// Appends to bytes without a call into them per piece: grown ahead, and
// cut to what was written when done.
class Appending
{
public:
    explicit Appending(QByteArray &bytes)
        : m_bytes(bytes)
        , m_size(int(bytes.size()))
        , m_data(bytes.data())
    {
    }
    ~Appending() { m_bytes.resize(m_size); }
    Appending(const Appending &) = delete;
    Appending &operator=(const Appending &) = delete;

    char *room(int size)
    {
        if (m_size + size > m_bytes.size()) {
            // Into what was taken ahead first, then twice as much each time.
            const int capacity = int(m_bytes.capacity());
            m_bytes.resize(m_size + size <= capacity ? capacity
                                                     : std::max(m_size + size, 2 * int(m_bytes.size()) + 256));
            m_data = m_bytes.data();
        }
        char *at = m_data + m_size;
        m_size += size;
        return at;
    }
    Appending &operator+=(char c)
    {
        *room(1) = c;
        return *this;
    }
    Appending &operator+=(const char *text)
    {
        const auto size = int(std::strlen(text));
        std::memcpy(room(size), text, size_t(size));
        return *this;
    }
    void fill(int size, char c) { std::memset(room(size), c, size_t(size)); }

private:
    QByteArray &m_bytes;
    int m_size;
    char *m_data;
};

class FormattedWriter
{
public:
    FormattedWriter(QByteArray &out, int depth, bool keptAsSpelled)
        : m_out(out)
        , m_depth(depth)
        , m_keptAsSpelled(keptAsSpelled)
    {
    }

    bool node(const XmlNode &node)
    {
        if (node.source && m_keptAsSpelled && node.kind == XmlNode::Element && node.begin >= 0
            && node.begin < node.end && node.end <= node.source->bytes.size()) {
            // At its place as an element the writer closed.
            if (!finish(false) && m_formatting)
                indent(m_depth);
            const auto size = int(node.end - node.begin);
            std::memcpy(m_out.room(size), node.source->bytes.constData() + node.begin, size_t(size));
            m_lastWasStart = false;
            return true;
        }
        if (node.source)
            return this->node(*whole(node));
        switch (node.kind) {
        case XmlNode::Element:
            return element(node);
        case XmlNode::Text:
            finish(true);
            return escaped(node.text, false);
        default:
            return false;
        }
    }

private:
    bool element(const XmlNode &node)
    {
        const bool empty = node.children.empty();
        if (!finish(false) && m_formatting)
            indent(m_depth);
        ++m_depth;
        m_out += '<';
        if (!escaped(node.name, false))
            return false;
        m_inStart = m_lastWasStart = true;
        m_inEmpty = empty;
        for (const QXmlStreamAttribute &attribute : node.attributes) {
            m_out += ' ';
            if (!escaped(attribute.qualifiedName(), false))
                return false;
            m_out += "=\"";
            if (!escaped(attribute.value(), true))
                return false;
            m_out += '"';
        }
        if (empty)
            return true;
        const bool formatting = m_formatting;
        if (hasText(node))
            m_formatting = false;
        for (const auto &child : node.children) {
            if (!this->node(*child))
                return false;
        }
        // Closed without children written: as an empty element.
        if (m_inStart && !m_inEmpty) {
            m_out += "/>";
            m_inStart = m_lastWasStart = false;
            --m_depth;
        } else {
            if (!finish(false) && !m_lastWasStart && m_formatting)
                indent(m_depth - 1);
            m_lastWasStart = false;
            --m_depth;
            m_out += "</";
            escaped(node.name, false);
            m_out += '>';
        }
        m_formatting = formatting;
        return true;
    }

    // Closes a start tag still open; whether anything was written since
    // the last call that did not write contents.
    bool finish(bool contents)
    {
        const bool wrote = m_wrote;
        m_wrote = contents;
        if (!m_inStart)
            return wrote;
        if (m_inEmpty) {
            m_out += "/>";
            --m_depth;
            m_lastWasStart = false;
        } else {
            m_out += '>';
        }
        m_inStart = m_inEmpty = false;
        return wrote;
    }

    void indent(int level)
    {
        // The first one is before the element, where the caller has it.
        if (std::exchange(m_first, false))
            return;
        m_out += '\n';
        m_out.fill(2 * level, ' ');
    }

    // In UTF-8, `<`, `>`, `&` and `"` as references, and in attribute
    // values the whitespace that reading would turn to spaces; false at
    // what the writer reports as an encoding error or writes otherwise.
    bool escaped(QStringView text, bool attribute)
    {
        const char16_t *p = reinterpret_cast<const char16_t *>(text.data());
        const char16_t *end = p + text.size();
        while (p < end) {
            const char16_t *plain = p;
            while (p < end && *p >= 0x20 && *p < 0x80 && *p != '<' && *p != '>' && *p != '&' && *p != '"')
                ++p;
            if (p > plain)
                std::copy(plain, p, m_out.room(int(p - plain)));
            if (p == end)
                break;
            const char16_t c = *p++;
            switch (c) {
            case '<':
                m_out += "&lt;";
                break;
            case '>':
                m_out += "&gt;";
                break;
            case '&':
                m_out += "&amp;";
                break;
            case '"':
                m_out += "&quot;";
                break;
            case '\t':
                m_out += attribute ? "&#9;" : "\t";
                break;
            case '\n':
                m_out += attribute ? "&#10;" : "\n";
                break;
            case '\r':
                m_out += attribute ? "&#13;" : "\r";
                break;
            default:
                if (c < 0x20 || c >= 0xFFFE)
                    return false;
                if (c < 0x800) {
                    m_out += char(0xC0 | (c >> 6));
                    m_out += char(0x80 | (c & 0x3F));
                } else if (c < 0xD800 || c > 0xDFFF) {
                    m_out += char(0xE0 | (c >> 12));
                    m_out += char(0x80 | ((c >> 6) & 0x3F));
                    m_out += char(0x80 | (c & 0x3F));
                } else {
                    // A surrogate pair, or what the writer's encoder does
                    // its own way.
                    if (c > 0xDBFF || p == end || *p < 0xDC00 || *p > 0xDFFF)
                        return false;
                    const char32_t u = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(*p++) - 0xDC00);
                    m_out += char(0xF0 | (u >> 18));
                    m_out += char(0x80 | ((u >> 12) & 0x3F));
                    m_out += char(0x80 | ((u >> 6) & 0x3F));
                    m_out += char(0x80 | (u & 0x3F));
                }
                break;
            }
        }
        return true;
    }

    Appending m_out;
    int m_depth;
    bool m_first = true;
    bool m_inStart = false;
    bool m_inEmpty = false;
    bool m_wrote = false;
    bool m_lastWasStart = false;
    bool m_formatting = true;
    const bool m_keptAsSpelled;
};

// appendFormatted(), with elements kept as their bytes written as those
// bytes where `keptAsSpelled`.
bool formatted(QByteArray &out, const XmlNode &element, int depth, bool keptAsSpelled)
{
    if (element.kind != XmlNode::Element)
        return false;
    const int size = out.size();
    bool written = false;
    {
        FormattedWriter writer(out, depth, keptAsSpelled);
        written = writer.node(element);
    }
    if (!written)
        out.truncate(size);
    return written;
}

} // namespace

bool appendFormatted(QByteArray &out, const XmlNode &element, int depth)
{
    // A kept element is read whole by the writer, as by write().
    return formatted(out, element, depth, false);
}

QByteArray toByteArray(const XmlNode &document, bool keptAsSpelled, qint64 sizeHint)
{
    // Qt's writer hands its device each piece of a tag, most of a copy of a
    // large selection: a document of one element is written by the steps of
    // appendFormatted(), which write what the writer writes or leave it. An
    // empty one (nothing that takes time) the writer ends a way of its own.
    if (document.kind == XmlNode::Document && document.children.size() == 1 && !document.children.front()->source
        && !document.children.front()->children.empty()) {
        const QByteArray declaration = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
        QByteArray bytes;
        // Grown as it fills, a fragment of a hundred megabytes was copied
        // into ever larger blocks, each of fresh pages.
        if (sizeHint > 0 && sizeHint < std::numeric_limits<int>::max() / 2)
            bytes.reserve(int(declaration.size() + sizeHint + sizeHint / 16));
        bytes += declaration;
        if (formatted(bytes, *document.children.front(), 0, keptAsSpelled))
            return bytes += '\n';
    }
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    write(writer, document);
    return bytes;
}

} // namespace XmlTree
