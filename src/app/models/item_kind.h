#pragma once

#include "models/json_support.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <initializer_list>
#include <optional>

namespace quillbox {

// The kind of an entry. The stored id equals the value's name; `values()` is the canonical
// order. Display names and icons of kinds come from their templates.
class ItemKind {
public:
    enum Value : quint8 { login, doorCode, apiKey, wifi, license, device, note };

    constexpr ItemKind(Value value = login) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    QString id() const;

    static const std::array<ItemKind, 7>& values();
    // The kind whose id equals the value, tried in canonical order; absent when none does
    // (also when the value is not text).
    static std::optional<ItemKind> fromId(const Json& value);
    static std::optional<ItemKind> fromId(const QString& value);
    static std::optional<ItemKind> fromId(const char* value) { return fromId(QString(value)); }

private:
    Value m_value;
};

class ModuleSet;

// A part an entry can show. The declaration order is the display and storage order
// everywhere modules are listed.
class ItemModule {
public:
    enum Value : quint8 {
        website,
        username,
        password,
        totp,
        expires,
        guide,
        questions,
        backupCodes,
        notes,
        appOnly,
    };
    static constexpr int count = 10;

    constexpr ItemModule(Value value = website) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    QString id() const;
    // The label used when a template gives none.
    QString defaultLabel() const;
    // What the module is, shown when choosing modules.
    QString description() const;
    // The module's icon: a Material Icons glyph name.
    QString iconName() const;
    // True for the modules edited as a text input on the entry form.
    bool isField() const;

    static const std::array<ItemModule, count>& values();
    static std::optional<ItemModule> fromId(const QString& value);
    // The ids of the set's members, in canonical order.
    static QStringList idsOf(const ModuleSet& set);
    // For a JSON array: the modules whose ids occur in it (unknown ids ignored, duplicates
    // collapse); for anything else the empty set.
    static ModuleSet setFromIds(const Json& value);

private:
    Value m_value;
};

inline size_t qHash(ItemKind kind, size_t seed = 0) {
    return ::qHash(int(ItemKind::Value(kind)), seed);
}
inline size_t qHash(ItemModule module, size_t seed = 0) {
    return ::qHash(int(ItemModule::Value(module)), seed);
}

// A set of modules. It always iterates in canonical module order.
class ModuleSet {
public:
    constexpr ModuleSet() = default;
    ModuleSet(std::initializer_list<ItemModule> modules) {
        for (ItemModule m : modules)
            insert(m);
    }

    // Every module.
    static ModuleSet all() { return fromBits(quint16((1u << ItemModule::count) - 1)); }

    bool contains(ItemModule module) const { return m_bits & bit(module); }
    bool isEmpty() const { return m_bits == 0; }
    int size() const;
    void insert(ItemModule module) { m_bits |= bit(module); }
    void remove(ItemModule module) { m_bits &= ~bit(module); }
    ModuleSet with(ItemModule module) const {
        ModuleSet s = *this;
        s.insert(module);
        return s;
    }
    ModuleSet without(ItemModule module) const {
        ModuleSet s = *this;
        s.remove(module);
        return s;
    }
    // Members of this set that are not in `other`.
    ModuleSet minus(const ModuleSet& other) const { return fromBits(m_bits & ~other.m_bits); }
    ModuleSet unite(const ModuleSet& other) const { return fromBits(m_bits | other.m_bits); }
    QList<ItemModule> toList() const;

    bool operator==(const ModuleSet&) const = default;

    class const_iterator {
    public:
        const_iterator(quint16 bits, int at) : m_bits(bits), m_at(at) { skip(); }
        ItemModule operator*() const { return ItemModule(ItemModule::Value(m_at)); }
        const_iterator& operator++() {
            ++m_at;
            skip();
            return *this;
        }
        bool operator==(const const_iterator& other) const { return m_at == other.m_at; }

    private:
        void skip() {
            while (m_at < ItemModule::count && !(m_bits & (1u << m_at)))
                ++m_at;
        }
        quint16 m_bits;
        int m_at;
    };
    const_iterator begin() const { return const_iterator(m_bits, 0); }
    const_iterator end() const { return const_iterator(m_bits, ItemModule::count); }

private:
    static quint16 bit(ItemModule module) { return quint16(1u << int(ItemModule::Value(module))); }
    static ModuleSet fromBits(quint16 bits) {
        ModuleSet s;
        s.m_bits = bits;
        return s;
    }
    quint16 m_bits = 0;
};

} // namespace quillbox
