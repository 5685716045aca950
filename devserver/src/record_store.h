#pragma once

#include "json_types.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace devserver {

// A call the backend refuses (unknown model or field, bad arguments).
struct StoreError : std::runtime_error {
    StoreError(std::string errorName, const std::string &message)
        : std::runtime_error(message), name(std::move(errorName))
    {
    }
    std::string name; // Python-style exception name, e.g. "builtins.ValueError"
};

struct FieldDef {
    std::string type;     // "many2one", "one2many", "many2many", "float", ... (empty: plain)
    std::string relation; // related model of relational fields
    std::string inverse;  // one2many: the related many-to-one; many2many: the related list that holds this record
};

struct Model {
    std::string name;
    std::map<std::string, FieldDef> fields;
    std::string order = "id";
    Json defaults = Json::object();
    std::map<int, Json> records; // id -> stored values (without "id")
    int nextId = 1;
};

// The id of a value that is an id or a many-to-one pair; 0 otherwise.
int idOf(const Json &value);

// In-memory models and records with Odoo-like reads and writes. Not
// thread-safe: the server serialises access.
class RecordStore
{
public:
    // `models` is the demo data's "models" object.
    void load(const Json &models);
    void clear();

    bool hasModel(const std::string &model) const;
    const Model &model(const std::string &name) const;

    std::vector<int> search(const std::string &model, const Json &domain, const std::string &lang,
                            int offset = 0, std::optional<int> limit = {},
                            const std::string &order = {}, bool activeTest = true) const;
    // Rows for `ids` in that order; `fields` null or empty gives every field.
    Json read(const std::string &model, const std::vector<int> &ids, const Json &fields,
              const std::string &lang) const;
    int create(const std::string &model, const Json &values);
    void write(const std::string &model, const std::vector<int> &ids, const Json &values);
    void unlink(const std::string &model, const std::vector<int> &ids);

    bool exists(const std::string &model, int id) const;
    // The stored value of one field (null when absent).
    Json value(const std::string &model, int id, const std::string &field) const;
    // The field as a read answers it (translated, many-to-one pair, false for empty).
    Json fieldOut(const std::string &model, int id, const std::string &field,
                  const std::string &lang) const;
    std::string displayName(const std::string &model, int id, const std::string &lang) const;
    // Values a dotted path reaches from one record, for domain evaluation.
    std::vector<Json> resolve(const std::string &model, int id, const std::string &path,
                              const std::string &lang) const;
    std::vector<int> oneToMany(const FieldDef &def, int id) const;
    // A many2many read from the other side: the relation's records whose `inverse` list holds id.
    std::vector<int> manyToManyInverse(const FieldDef &def, int id) const;

    static Json translated(const Json &stored, const std::string &lang);

private:
    Model &mutableModel(const std::string &name);
    void applyValues(Model &m, int id, Json &record, const Json &values);

    std::map<std::string, Model> _models;
};

} // namespace devserver
