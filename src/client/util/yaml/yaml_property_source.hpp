#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/util/binding/property_source.hpp"
#include "client/util/yaml/yaml.hpp"

namespace sondex::client::util {

/// Flattens one document into keys: nested mapping keys joined with "." ("a.b"), sequence
/// elements as "[i]" ("a[0]"), a null and an empty sequence as the empty value, an empty mapping
/// as no key. A root that is not a mapping is flattened under the key "document". Keys are
/// taken as written. `name` is put in each value's origin with its line and column. A node met
/// again (through an alias or a merge key) spends `budget` for everything it adds, so that
/// nested aliases cannot blow a short text up into more keys than memory holds.
std::vector<std::pair<std::string, PropertyValue>> flattenYaml(const YamlDocument& document,
                                                               const std::string& name,
                                                               YamlExpansionBudget& budget);
std::vector<std::pair<std::string, PropertyValue>> flattenYaml(const YamlDocument& document,
                                                               const std::string& name);

/// The non-empty documents of `text` as sources, in text order: named `name` when there is one,
/// else `name` followed by " (document #i)" with i counted from 0. Throws `YamlError`.
std::vector<std::shared_ptr<MapPropertySource>> yamlPropertySources(std::string_view text,
                                                                    const std::string& name);

}  // namespace sondex::client::util
