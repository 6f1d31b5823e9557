// SPDX-License-Identifier: BSD-3-Clause
#include "interfacenodes.h"

#include <plcopen/elementnodes.h>

#include <algorithm>
#include <functional>

namespace InterfaceNodes {

namespace {

// Turns a POU's interface element into a flat list of declarations and builds an interface element
// back from such a list. Reading gives each declaration an origin number and files its variable
// and list nodes under that number in Sources. Writing looks the origin up again, so it needs the
// Sources that reading filled, and copies from those nodes whatever the declaration still agrees
// with. The order of these names is the numbering of Declaration::Class: reading casts an index to
// the class and writing indexes by the class, so both must change together. A separate walk
// gathers the names of global variables under the project's instances.
const char *const ListNames[] = {"inputVars", "outputVars",   "inOutVars",  "localVars",
                                 "tempVars",  "externalVars", "globalVars", "accessVars"};

// The elementary types the schema names, with the element each is written as.
const QStringList &elementaryTypes()
{
    // Looked up with text already in upper case, so the entries must stay in upper case.
    static const QStringList types{QStringLiteral("BOOL"),  QStringLiteral("BYTE"),   QStringLiteral("WORD"),
                                   QStringLiteral("DWORD"), QStringLiteral("LWORD"),  QStringLiteral("SINT"),
                                   QStringLiteral("INT"),   QStringLiteral("DINT"),   QStringLiteral("LINT"),
                                   QStringLiteral("USINT"), QStringLiteral("UINT"),   QStringLiteral("UDINT"),
                                   QStringLiteral("ULINT"), QStringLiteral("REAL"),   QStringLiteral("LREAL"),
                                   QStringLiteral("TIME"),  QStringLiteral("DATE"),   QStringLiteral("DT"),
                                   QStringLiteral("TOD"),   QStringLiteral("STRING"), QStringLiteral("WSTRING")};
    return types;
}

// Gives the first child element as text. An array comes out as just "array", its bounds and base
// type left out; variableNode() relies on getting the same short text again to know that the type
// was not touched.
QString typeText(const XmlNode *type)
{
    const std::vector<XmlNode *> inner = type ? type->childElements() : std::vector<XmlNode *>();
    if (inner.empty())
        return QString();
    const QString local = inner.front()->localName();
    if (local == QLatin1String("derived"))
        return inner.front()->attribute(QStringLiteral("name"));
    if (local == QLatin1String("string") || local == QLatin1String("wstring"))
        return local.toUpper();
    return local;
}

// Case and outer spaces don't matter for elementary types: " int " makes an INT element. Any other
// text becomes a derived type whose name keeps the case it was typed in.
std::shared_ptr<XmlNode> typeNode(const QString &text)
{
    auto type = XmlNode::element(QStringLiteral("type"));
    const QString upper = text.trimmed().toUpper();
    // The two string types are the exception in the schema: their elements are in lower case, so
    // they are caught before the general lookup, which would write them in upper case.
    if (upper == QLatin1String("STRING") || upper == QLatin1String("WSTRING")) {
        type->children.push_back(XmlNode::element(upper.toLower()));
    } else if (elementaryTypes().contains(upper)) {
        type->children.push_back(XmlNode::element(upper));
    } else {
        QXmlStreamAttributes name;
        name.append(QStringLiteral("name"), text.trimmed());
        type->children.push_back(XmlNode::element(QStringLiteral("derived"), name));
    }
    return type;
}

// A value without a simpleValue child, such as a structured one, reads as empty, the same as no
// value at all.
QString initialText(const XmlNode *initial)
{
    const XmlNode *simple = initial ? initial->child(QStringLiteral("simpleValue")) : nullptr;
    return simple ? simple->attribute(QStringLiteral("value")) : QString();
}

// A variable as declared, keeping of its source what is the same.
std::shared_ptr<XmlNode> variableNode(const Declaration &declaration, const XmlNode *source)
{
    auto variable = XmlNode::element(QStringLiteral("variable"));
    if (source)
        variable->attributes = source->attributes;
    // Set after the source's attributes are copied, so a rename replaces the old name and leaves
    // the others, such as an address, in place.
    variable->setAttribute(QStringLiteral("name"), declaration.name);
    const XmlNode *type = source ? source->child(QStringLiteral("type")) : nullptr;
    // The comparison is on the short text, so an unchanged type is copied whole, with any detail
    // that text leaves out. A changed type is built from the text alone.
    variable->children.push_back(type && typeText(type) == declaration.type ? ElementNodes::copy(*type)
                                                                            : typeNode(declaration.type));
    const XmlNode *initial = source ? source->child(QStringLiteral("initialValue")) : nullptr;
    // A structured value reads as empty, so it is copied while the declaration's value is empty
    // too. If "5" is cleared, the texts differ and neither branch runs: no initialValue is
    // written.
    if (initial && initialText(initial) == declaration.initialValue) {
        variable->children.push_back(ElementNodes::copy(*initial));
    } else if (!declaration.initialValue.isEmpty()) {
        auto made = XmlNode::element(QStringLiteral("initialValue"));
        QXmlStreamAttributes value;
        value.append(QStringLiteral("value"), declaration.initialValue);
        made->children.push_back(XmlNode::element(QStringLiteral("simpleValue"), value));
        variable->children.push_back(made);
    }
    if (const XmlNode *data = source ? source->child(QStringLiteral("addData")) : nullptr)
        variable->children.push_back(ElementNodes::copy(*data));
    const XmlNode *documentation = source ? source->child(QStringLiteral("documentation")) : nullptr;
    // Compared trimmed, as read() stores it, so that an untouched comment keeps its original
    // formatting nodes.
    if (documentation && ElementNodes::formattedText(*documentation).trimmed() == declaration.comment)
        variable->children.push_back(ElementNodes::copy(*documentation));
    else if (!declaration.comment.isEmpty())
        variable->children.push_back(
            ElementNodes::formattedNode(QStringLiteral("documentation"), declaration.comment));
    return variable;
}

} // namespace

std::vector<Declaration> read(const XmlNode *pou, Sources &sources)
{
    std::vector<Declaration> declarations;
    const XmlNode *interface = pou ? pou->child(QStringLiteral("interface")) : nullptr;
    if (!interface)
        return declarations;
    for (const auto &list : interface->children) {
        if (list->kind != XmlNode::Element)
            continue;
        const QString local = list->localName();
        const auto named = std::find_if(std::begin(ListNames), std::end(ListNames),
                                        [&local](const char *name) { return local == QLatin1String(name); });
        if (named == std::end(ListNames))
            continue;
        for (const auto &variable : list->children) {
            if (variable->kind != XmlNode::Element || variable->localName() != QLatin1String("variable"))
                continue;
            Declaration declaration;
            declaration.varClass = Declaration::Class(named - std::begin(ListNames));
            declaration.name = variable->attribute(QStringLiteral("name"));
            declaration.type = typeText(variable->child(QStringLiteral("type")));
            declaration.initialValue = initialText(variable->child(QStringLiteral("initialValue")));
            if (const XmlNode *documentation = variable->child(QStringLiteral("documentation")))
                declaration.comment = ElementNodes::formattedText(*documentation).trimmed();
            // Numbers start at 1 for empty Sources and run on if the same Sources are filled
            // again. They stay unique as long as no entry is erased.
            declaration.origin = sources.byOrigin.size() + 1;
            sources.byOrigin[declaration.origin] = {variable, list};
            declarations.push_back(declaration);
        }
    }
    return declarations;
}

std::shared_ptr<XmlNode> interfaceNode(const XmlNode *old, const std::vector<Declaration> &declarations,
                                       const Sources &sources)
{
    auto interface = old ? ElementNodes::copy(*old) : XmlNode::element(QStringLiteral("interface"));
    interface->children.clear();
    // The children were cleared above, so only what is asked for by name here comes back from the
    // old interface, at the point of the call.
    const auto kept = [old, &interface](const QString &name) {
        if (const XmlNode *child = old ? old->child(name) : nullptr)
            interface->children.push_back(ElementNodes::copy(*child));
    };
    kept(QStringLiteral("returnType"));
    // Runs of one class from one list of the file stay one list, with the
    // list's flags; a new declaration joins the run before it.
    std::shared_ptr<XmlNode> current;
    const XmlNode *currentSource = nullptr;
    Declaration::Class currentClass = Declaration::Local;
    std::ptrdiff_t currentVariables = 0;
    for (const Declaration &declaration : declarations) {
        const auto source = sources.byOrigin.find(declaration.origin);
        const XmlNode *list = source != sources.byOrigin.end() ? source->second.list.get() : nullptr;
        // With A and B from one inputVars list, a new input C, then D from a second inputVars
        // list, the result is A, B, C in one list and D in another. The name check keeps a
        // declaration whose class was changed from joining: it starts a list of its own.
        const bool joins = current && declaration.varClass == currentClass && (list == currentSource || !list)
            && (!list || list->localName() == QLatin1String(ListNames[currentClass]));
        if (!joins) {
            // The source list's attributes are copied only while the declaration is still of that
            // list's class; a moved one gets a bare list, without the flags of the list it left.
            current = list && list->localName() == QLatin1String(ListNames[declaration.varClass])
                ? ElementNodes::copy(*list)
                : XmlNode::element(QLatin1String(ListNames[declaration.varClass]));
            // The list's own data and documentation stay after its variables.
            std::vector<std::shared_ptr<XmlNode>> after;
            // Drops the copied variables, since the declarations supply them. A source list split
            // by another class in between is copied for each run, its data included.
            for (const auto &child : current->children) {
                if (child->kind == XmlNode::Element && child->localName() != QLatin1String("variable"))
                    after.push_back(child);
            }
            current->children = after;
            currentVariables = 0;
            currentSource = list;
            currentClass = declaration.varClass;
            interface->children.push_back(current);
        }
        // The count is the insertion point: with one addData child kept, the first variable goes
        // in at 0 and the second at 1, which leaves addData last.
        current->children.insert(
            current->children.begin() + currentVariables++,
            variableNode(declaration, source != sources.byOrigin.end() ? source->second.variable.get() : nullptr));
    }
    kept(QStringLiteral("addData"));
    kept(QStringLiteral("documentation"));
    return interface;
}

QStringList projectGlobals(const XmlNode *project)
{
    QStringList names;
    // Goes depth first, so names come in document order, and a name declared in two lists appears
    // twice. It is a std::function so that it can call itself.
    const std::function<void(const XmlNode &)> walk = [&](const XmlNode &node) {
        for (const auto &child : node.children) {
            if (child->kind != XmlNode::Element)
                continue;
            if (child->localName() == QLatin1String("globalVars")) {
                for (const XmlNode *variable : child->childElements(QStringLiteral("variable")))
                    names << variable->attribute(QStringLiteral("name"));
            } else if (child->localName() != QLatin1String("pou")) {
                // POUs are not entered, so globalVars lists inside them are not counted.
                walk(*child);
            }
        }
    };
    if (const XmlNode *instances = project ? project->child(QStringLiteral("instances")) : nullptr)
        walk(*instances);
    return names;
}

} // namespace InterfaceNodes
