/*
 * Keeps models of JSON records in memory and loads, searches, reads and changes them. Records hold
 * raw values; display names, reverse relations and sized pictures are worked out on reading.
 * search filters through resolve, which follows dotted paths across relations, and sorts by what
 * fieldOut gives; read builds its rows with fieldOut too. create and write pass their values
 * through applyValues, which calls back into create, write and unlink for related records. Unknown
 * models and wrong values are reported by throwing StoreError, bad demo data by a runtime_error.
 */
#include "record_store.h"

#include "line_attributes.h"
#include "line_medias.h"

#include "domain.h"
#include "image_sizes.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <regex>
#include <set>
#include <sstream>

namespace devserver {

namespace {

// Tells translated text from an ordinary object by its keys alone: all must have five characters
// with an underscore as the third, as in "en_US". An empty object does not qualify, which lets
// translated() take the first entry without a check.
bool isLocaleMap(const Json &v)
{
    if (!v.is_object() || v.empty())
        return false;
    for (const auto &[key, text] : v.items()) {
        if (key.size() != 5 || key[2] != '_')
            return false;
    }
    return true;
}

// Only null and false count as unset; 0, an empty string and an empty list are values.
bool isEmpty(const Json &v)
{
    return v.is_null() || (v.is_boolean() && !v.get<bool>());
}

std::string nowText()
{
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    // gmtime_r fills the local struct instead of a shared one, and gives UTC rather than local
    // time.
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// Empty parts in the middle are kept but a trailing one is not: "a,,b," gives "a", "" and "b".
std::vector<std::string> split(const std::string &text, char sep)
{
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep))
        out.push_back(part);
    return out;
}

std::string trim(const std::string &s)
{
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Sort key comparison: empty values first, numbers, then texts.
int compareKeys(const Json &a, const Json &b)
{
    const bool ea = isEmpty(a);
    const bool eb = isEmpty(b);
    // Two empty values tie; a single one sorts first whatever the type of the other.
    if (ea || eb)
        return ea == eb ? 0 : (ea ? -1 : 1);
    if (a.is_number() && b.is_number()) {
        const double x = a.get<double>();
        const double y = b.get<double>();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.is_string() && b.is_string())
        return a.get_ref<const std::string &>().compare(b.get_ref<const std::string &>());
    if (a.is_boolean() && b.is_boolean())
        return int(a.get<bool>()) - int(b.get<bool>());
    // Mixed types compare by their JSON text. The text of a string starts with a quote, which
    // sorts below digits and the minus sign, so "a" comes before 5.
    return a.dump().compare(b.dump());
}

} // namespace

Json RecordStore::translated(const Json &stored, const std::string &lang)
{
    if (!isLocaleMap(stored))
        return stored;
    // Falls back from the asked language to en_US and then to the first entry: {"de_DE": "Tisch"}
    // asked for "fr_FR" gives "Tisch".
    if (stored.contains(lang))
        return stored[lang];
    if (stored.contains("en_US"))
        return stored["en_US"];
    return stored.begin().value();
}

void RecordStore::clear()
{
    _models.clear();
}

void RecordStore::load(const Json &models)
{
    _models.clear();
    if (!models.is_object())
        throw std::runtime_error("demo data: \"models\" must be an object");
    for (const auto &[name, modelDef] : models.items()) {
        Model m;
        m.name = name;
        if (modelDef.contains("order"))
            m.order = modelDef["order"].get<std::string>();
        if (modelDef.contains("defaults"))
            m.defaults = modelDef["defaults"];
        if (modelDef.contains("fields")) {
            for (const auto &[field, def] : modelDef["fields"].items()) {
                FieldDef fd;
                // A bare string is shorthand for a field that has a type but no relation.
                if (def.is_string()) {
                    fd.type = def.get<std::string>();
                } else {
                    fd.type = def.value("type", "");
                    fd.relation = def.value("relation", "");
                    fd.inverse = def.value("inverse", "");
                }
                m.fields[field] = fd;
            }
        }
        if (modelDef.contains("records")) {
            for (const auto &rec : modelDef["records"]) {
                if (!rec.contains("id") || !rec["id"].is_number_integer())
                    throw std::runtime_error("demo data: a record of " + name + " has no integer id");
                const int id = rec["id"].get<int>();
                Json values = Json::object();
                for (const auto &[k, v] : rec.items()) {
                    if (k != "id")
                        values[k] = v;
                }
                m.records[id] = std::move(values);
                // Keeps nextId above the loaded ids whatever their order, so create cannot reuse
                // one: ids 7 and 3 leave it at 8 or more.
                m.nextId = std::max(m.nextId, id + 1);
            }
        }
        _models[name] = std::move(m);
    }
}

bool RecordStore::hasModel(const std::string &model) const
{
    return _models.count(model) != 0;
}

const Model &RecordStore::model(const std::string &name) const
{
    const auto it = _models.find(name);
    if (it == _models.end())
        throw StoreError("builtins.KeyError", "Object " + name + " doesn't exist");
    return it->second;
}

Model &RecordStore::mutableModel(const std::string &name)
{
    const auto it = _models.find(name);
    if (it == _models.end())
        throw StoreError("builtins.KeyError", "Object " + name + " doesn't exist");
    return it->second;
}

bool RecordStore::exists(const std::string &model, int id) const
{
    const auto &m = this->model(model);
    return m.records.count(id) != 0;
}

// Gives the raw stored value, without translation or computed fields, and null when the record or
// the field is missing. An unknown model throws.
Json RecordStore::value(const std::string &model, int id, const std::string &field) const
{
    const auto &m = this->model(model);
    const auto it = m.records.find(id);
    if (it == m.records.end() || !it->second.contains(field))
        return nullptr;
    return it->second[field];
}

// Collects the list by scanning the related model for records whose inverse field points back at
// id. Without an inverse or a known relation it is empty.
std::vector<int> RecordStore::oneToMany(const FieldDef &def, int id) const
{
    std::vector<int> ids;
    const auto it = _models.find(def.relation);
    if (it == _models.end() || def.inverse.empty())
        return ids;
    for (const auto &[rid, rec] : it->second.records) {
        if (rec.contains(def.inverse) && idOf(rec[def.inverse]) == id)
            ids.push_back(rid);
    }
    return ids;
}

std::vector<int> RecordStore::manyToManyInverse(const FieldDef &def, int id) const
{
    std::vector<int> ids;
    const auto it = _models.find(def.relation);
    if (it == _models.end())
        return ids;
    for (const auto &[rid, rec] : it->second.records) {
        if (!rec.contains(def.inverse) || !rec[def.inverse].is_array())
            continue;
        for (const auto &v : rec[def.inverse]) {
            if (idOf(v) == id) {
                ids.push_back(rid);
                // One match is enough, so a list that names the id twice still adds the record
                // once.
                break;
            }
        }
    }
    return ids;
}

// Tries the display name, then the name, and passes over one that is not text after translation.
// The last resort is the model and id, such as "sale.order,12"; a missing record gives an empty
// string.
std::string RecordStore::displayName(const std::string &model, int id, const std::string &lang) const
{
    const auto &m = this->model(model);
    const auto it = m.records.find(id);
    if (it == m.records.end())
        return {};
    for (const char *key : {"display_name", "name"}) {
        if (it->second.contains(key)) {
            const Json t = translated(it->second[key], lang);
            if (t.is_string())
                return t.get<std::string>();
        }
    }
    return model + "," + std::to_string(id);
}

// Turns a stored value into what a reader gets. The order of the cases matters: computed fields
// come before stored values, and lists and floats before the general rule that unset reads as
// false.
Json RecordStore::fieldOut(const std::string &model, int id, const std::string &field,
                           const std::string &lang) const
{
    if (field == "id")
        return id;
    const auto &m = this->model(model);
    const auto rit = m.records.find(id);
    if (rit == m.records.end())
        return false;
    const Json &rec = rit->second;
    const auto fit = m.fields.find(field);
    const FieldDef *def = fit == m.fields.end() ? nullptr : &fit->second;
    if (field == "display_name" && !rec.contains(field))
        return displayName(model, id, lang);
    // A line made through the app carries no stored text: computed from its values.
    if (model == "sale.order.line" && field == "product_attributes_localized" && !rec.contains(field))
        return lineAttributesLocalized(*this, id, lang);
    if (def && def->type == "one2many")
        return oneToMany(*def, id);
    // The sized pictures follow the stored original when there is one.
    if (const auto side = sizedImageSide(field); side && rec.contains("image_1920")) {
        // An original that is empty or not text gives false, even if the record stores a value
        // under the sized field's own name.
        const Json &original = rec["image_1920"];
        return original.is_string() && !original.get<std::string>().empty()
            ? Json(shrinkImage(original.get<std::string>(), *side))
            : Json(false);
    }
    if (def && def->type == "many2many" && !def->inverse.empty())
        return manyToManyInverse(*def, id);
    Json v = rec.contains(field) ? translated(rec[field], lang) : Json(nullptr);
    // Comes before the test for empty values so that an unset list reads as [] and not as false.
    if (def && def->type == "many2many")
        return v.is_array() ? v : Json::array();
    // A number field is never empty: unset reads as 0.0.
    if (def && def->type == "float" && isEmpty(v))
        return 0.0;
    if (isEmpty(v))
        return false;
    if (def && def->type == "many2one") {
        // A reference comes out as [id, name], for instance [7, "Oak"]. One that points to a
        // deleted record or an unknown model reads as false.
        const int rid = idOf(v);
        if (rid == 0 || !hasModel(def->relation) || !exists(def->relation, rid))
            return false;
        return Json::array({rid, displayName(def->relation, rid, lang)});
    }
    // A whole number stored in a float field comes out as floating point, 5 as 5.0.
    if (def && def->type == "float" && v.is_number())
        return v.get<double>();
    return v;
}

// Handles the first part of a dotted path and calls itself with the rest for each related record,
// so a path through a list can give many values. "order_id.partner_id.name" is split into
// "order_id" and "partner_id.name". A missing record or an empty relation gives no values.
std::vector<Json> RecordStore::resolve(const std::string &model, int id, const std::string &path,
                                       const std::string &lang) const
{
    const auto dot = path.find('.');
    const std::string field = path.substr(0, dot);
    const std::string rest = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    if (field == "id")
        return {Json(id)};
    const auto &m = this->model(model);
    const auto fit = m.fields.find(field);
    const auto rit = m.records.find(id);
    if (rit == m.records.end())
        return {};
    const Json &rec = rit->second;
    if (fit == m.fields.end() || fit->second.relation.empty()) {
        // A field without a relation has to be the last part of the path.
        if (!rest.empty())
            throw StoreError("builtins.ValueError", "Invalid field " + model + "." + path);
        if (field == "display_name" && !rec.contains(field))
            return {Json(displayName(model, id, lang))};
        // A plain field missing from the record still gives one value, false, whereas an empty
        // relation gives none.
        return {rec.contains(field) ? translated(rec[field], lang) : Json(false)};
    }
    const FieldDef &def = fit->second;
    std::vector<int> related;
    if (def.type == "one2many") {
        related = oneToMany(def, id);
    } else if (def.type == "many2many" && !def.inverse.empty()) {
        related = manyToManyInverse(def, id);
    } else if (def.type == "many2many") {
        if (rec.contains(field) && rec[field].is_array()) {
            for (const auto &v : rec[field])
                related.push_back(idOf(v));
        }
    } else if (rec.contains(field)) {
        const int rid = idOf(rec[field]);
        if (rid != 0)
            related.push_back(rid);
    }
    std::vector<Json> out;
    if (rest.empty()) {
        // With no further part to follow, the ids themselves are the values.
        for (int rid : related)
            out.push_back(rid);
        return out;
    }
    for (int rid : related) {
        for (auto &v : resolve(def.relation, rid, rest, lang))
            out.push_back(std::move(v));
    }
    return out;
}

std::vector<int> RecordStore::search(const std::string &model, const Json &domain,
                                     const std::string &lang, int offset, std::optional<int> limit,
                                     const std::string &order, bool activeTest) const
{
    const auto &m = this->model(model);
    // Archived records stay hidden unless the domain asks about "active".
    const bool hasActive = activeTest && m.fields.count("active") != 0;
    // Only top-level terms with this exact name count: a term on "partner_id.active" leaves the
    // filter on. A record that does not store the field is not hidden.
    bool mentionsActive = false;
    if (domain.is_array()) {
        for (const auto &term : domain) {
            if (term.is_array() && !term.empty() && term[0] == "active")
                mentionsActive = true;
        }
    }
    std::vector<int> ids;
    for (const auto &[id, rec] : m.records) {
        if (hasActive && !mentionsActive && rec.contains("active") && isEmpty(rec["active"]))
            continue;
        // A plain copy, because C++17 does not let a lambda capture a structured binding.
        const int rid = id;
        const bool hit = matchesDomain(domain, [&](const std::string &path) {
            return resolve(model, rid, path, lang);
        });
        if (hit)
            ids.push_back(id);
    }

    const std::string orderText = order.empty() ? m.order : order;
    std::vector<std::pair<std::string, bool>> keys; // field, descending
    // Breaks "name desc, id" into the keys ("name", true) and ("id", false); without desc as its
    // second word a key ascends. Repeated blanks leave empty words, which are dropped.
    for (const auto &part : split(orderText, ',')) {
        const auto words = split(trim(part), ' ');
        std::vector<std::string> clean;
        for (const auto &w : words) {
            if (!w.empty())
                clean.push_back(w);
        }
        if (clean.empty())
            continue;
        bool desc = clean.size() > 1 && (clean[1] == "desc" || clean[1] == "DESC");
        keys.emplace_back(clean[0], desc);
    }
    // Later keys only break the ties of earlier ones; records equal on all keys keep the order in
    // which they were found.
    std::stable_sort(ids.begin(), ids.end(), [&](int a, int b) {
        for (const auto &[field, desc] : keys) {
            Json va = field == "id" ? Json(a) : fieldOut(model, a, field, lang);
            Json vb = field == "id" ? Json(b) : fieldOut(model, b, field, lang);
            // A many2one comes from fieldOut as [id, name] and is sorted by the name.
            if (va.is_array() && va.size() == 2)
                va = va[1];
            if (vb.is_array() && vb.size() == 2)
                vb = vb[1];
            const int c = compareKeys(va, vb);
            // Descending turns the whole comparison round, so empty values then come last.
            if (c != 0)
                return desc ? c > 0 : c < 0;
        }
        return false;
    });

    // The offset is applied before the limit: five ids with offset 1 and limit 2 leave the second
    // and third. An offset past the end leaves nothing, and a limit of zero or less means no
    // limit.
    if (offset > 0)
        ids.erase(ids.begin(), ids.begin() + std::min<size_t>(size_t(offset), ids.size()));
    if (limit && *limit > 0 && ids.size() > size_t(*limit))
        ids.resize(size_t(*limit));
    return ids;
}

// Rows follow the order of ids but missing records are skipped, so match rows by their id and not
// by position.
Json RecordStore::read(const std::string &model, const std::vector<int> &ids, const Json &fields,
                       const std::string &lang) const
{
    const auto &m = this->model(model);
    Json rows = Json::array();
    for (int id : ids) {
        const auto rit = m.records.find(id);
        if (rit == m.records.end())
            continue;
        std::vector<std::string> names;
        if (fields.is_array() && !fields.empty()) {
            for (const auto &f : fields) {
                if (f.is_string())
                    names.push_back(f.get<std::string>());
            }
        } else {
            // Without a field list a row gets the stored fields and then the declared ones the
            // record does not store.
            for (const auto &[k, v] : rit->second.items())
                names.push_back(k);
            for (const auto &[k, def] : m.fields) {
                if (!rit->second.contains(k))
                    names.push_back(k);
            }
        }
        Json row = Json::object();
        row["id"] = id;
        for (const auto &name : names) {
            if (name != "id")
                row[name] = fieldOut(model, id, name, lang);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Changes record, a working copy that the caller stores afterwards. Commands on related records
// take effect at once, through create, write and unlink.
void RecordStore::applyValues(Model &m, int id, Json &record, const Json &values)
{
    for (const auto &[field, v] : values.items()) {
        if (field == "id")
            continue;
        const auto fit = m.fields.find(field);
        const FieldDef *def = fit == m.fields.end() ? nullptr : &fit->second;
        if (!def || (def->type != "one2many" && def->type != "many2many")) {
            // The value may be the [id, name] pair that fieldOut gives; only the id is stored.
            if (def && def->type == "many2one" && v.is_array())
                record[field] = idOf(v);
            else
                record[field] = v;
            continue;
        }
        // x2many commands: [0,0,vals] create, [1,id,vals] update, [2|3,id] remove,
        // [4,id] link, [5] clear, [6,0,ids] replace; a plain id list replaces.
        std::vector<int> current;
        // The commands edit this list of current ids in turn. A many2many holding [3, 5] and given
        // [[4, 7], [3, 3]] first grows to [3, 5, 7] and ends as [5, 7].
        if (def->type == "many2many" && record.contains(field) && record[field].is_array()) {
            for (const auto &x : record[field])
                current.push_back(idOf(x));
        } else if (def->type == "one2many") {
            current = oneToMany(*def, id);
        }
        if (!v.is_array())
            throw StoreError("builtins.ValueError", "Wrong value for " + m.name + "." + field);
        for (const auto &cmd : v) {
            if (cmd.is_number_integer()) {
                if (std::find(current.begin(), current.end(), cmd.get<int>()) == current.end())
                    current.push_back(cmd.get<int>());
                continue;
            }
            if (!cmd.is_array() || cmd.empty() || !cmd[0].is_number_integer())
                throw StoreError("builtins.ValueError", "Wrong command for " + m.name + "." + field);
            const int code = cmd[0].get<int>();
            const int target = cmd.size() > 1 ? idOf(cmd[1]) : 0;
            if (code == 0) {
                Json vals = cmd.size() > 2 ? cmd[2] : Json::object();
                // The new child gets its parent's id in the inverse field, since that is what
                // oneToMany searches for.
                if (def->type == "one2many" && !def->inverse.empty())
                    vals[def->inverse] = id;
                current.push_back(create(def->relation, vals));
            } else if (code == 1) {
                write(def->relation, {target}, cmd.size() > 2 ? cmd[2] : Json::object());
            } else if (code == 2 || code == 3) {
                current.erase(std::remove(current.begin(), current.end(), target), current.end());
                // Code 3 only drops the link of a many2many, but for a one2many it deletes the
                // related record as code 2 does.
                if (code == 2 || def->type == "one2many")
                    unlink(def->relation, {target});
            } else if (code == 4) {
                if (std::find(current.begin(), current.end(), target) == current.end())
                    current.push_back(target);
                if (def->type == "one2many")
                    write(def->relation, {target}, Json{{def->inverse, id}});
            } else if (code == 5) {
                current.clear();
            } else if (code == 6) {
                current.clear();
                if (cmd.size() > 2 && cmd[2].is_array()) {
                    for (const auto &x : cmd[2])
                        current.push_back(idOf(x));
                }
            }
        }
        // Only a many2many stores its list; one2many membership lives in the inverse field of the
        // related records.
        if (def->type == "many2many")
            record[field] = current;
    }
}

int RecordStore::create(const std::string &model, const Json &values)
{
    if (!values.is_object())
        throw StoreError("builtins.ValueError", "create() of " + model + " needs a values map");
    Model &m = mutableModel(model);
    // Taken before the values are applied, so nested creates in the same model get other ids.
    const int id = m.nextId++;
    Json record = Json::object();
    // Defaults go in first, so that values given by the caller overwrite them in applyValues.
    for (const auto &[k, v] : m.defaults.items())
        record[k] = v == "$now" ? Json(nowText()) : v;
    // "$id:<printf pattern>" numbers a default by the new id ("$id:S%05d" -> "S00012").
    for (const auto &[k, v] : m.defaults.items()) {
        if (v.is_string() && v.get<std::string>().rfind("$id:", 0) == 0) {
            // The pattern becomes a printf format with a single int argument, so it must hold
            // exactly one %d, with at most a zero flag and a width.
            static const std::regex safe(R"(^[^%]*%0?[0-9]*d[^%]*$)");
            if (!std::regex_match(v.get<std::string>().substr(4), safe))
                throw StoreError("builtins.ValueError", "bad numbering pattern for " + m.name + "." + k);
            char buf[64];
            std::snprintf(buf, sizeof buf, v.get<std::string>().substr(4).c_str(), id);
            record[k] = std::string(buf);
        }
    }
    // An empty placeholder is stored first, so that nested commands naming this id find a record.
    m.records[id] = Json::object();
    applyValues(m, id, record, values);
    Model &again = mutableModel(model); // nested creates do not move models, but keep it obvious
    // Merged key by key, which keeps other fields that nested calls may have set on the
    // placeholder.
    for (const auto &[k, v] : record.items())
        again.records[id][k] = v;
    // Comes last because the setup gets only the store and the id, so the values have to be stored
    // by then.
    if (model == "sale.order.line")
        setUpNewLine(*this, id);
    return id;
}

void RecordStore::write(const std::string &model, const std::vector<int> &ids, const Json &values)
{
    if (!values.is_object())
        throw StoreError("builtins.ValueError", "write() of " + model + " needs a values map");
    Model &m = mutableModel(model);
    for (int id : ids) {
        if (!m.records.count(id))
            throw StoreError("odoo.exceptions.MissingError",
                             "Record does not exist or has been deleted. (Record: " + model + "("
                                 + std::to_string(id) + ",))");
        // The changed copy is stored only after applyValues returns. If that throws, ids earlier
        // in the list keep their new values.
        Json record = m.records[id];
        applyValues(m, id, record, values);
        m.records[id] = std::move(record);
    }
}

// Ids that do not exist are ignored. References held by other records stay as they are, and
// fieldOut shows a many2one to a deleted record as false.
void RecordStore::unlink(const std::string &model, const std::vector<int> &ids)
{
    Model &m = mutableModel(model);
    for (int id : ids)
        m.records.erase(id);
}

// Accepts a bare id or an [id, name] pair: 7 and [7, "Oak"] both give 7. Anything else gives 0,
// which fieldOut and resolve take as no reference.
int idOf(const Json &value)
{
    if (value.is_number_integer())
        return value.get<int>();
    if (value.is_array() && !value.empty() && value[0].is_number_integer())
        return value[0].get<int>();
    return 0;
}

} // namespace devserver
