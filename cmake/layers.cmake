# The product's layers and the order of the folders inside them, lowest first. Code in a folder
# may include headers of its own level and of the levels before it, never of a later one:
# check_layers.cmake fails the build at an include that runs upward.
#
# Each entry is "<layer> <folder>...", folders relative to src/. "." stands for the files
# directly in src/ and "client" for those directly in src/client/; any other folder takes its
# subfolders too. A source file in no listed folder is an error, so that a new folder is placed
# on purpose.
set(SONDEX_LEVELS
  # Text, time, JSON, YAML, settings binding, logging and the platform shims.
  "base client/util client/json"
  # The probe engine: configuration model, HTTP clients, probes and providers, result, round.
  "engine ."
  "engine client/http"
  "engine client/dns client/ip"
  "engine client/vo"
  "engine client/service"
  # The agent runtime: settings, control channel, endpoint, timers, start-up and wiring.
  "runtime ws client/configuration client/properties client/console client/web"
  "runtime client/websocket"
  "runtime client/scheduler"
  "runtime client")
set(SONDEX_LAYERS base engine runtime)

# Sets `level_var` to the index in SONDEX_LEVELS of the folder that holds `path` (relative to
# src/) and `layer_var` to its layer; both empty when no listed folder holds it.
function(sondex_level_of path level_var layer_var)
  get_filename_component(dir "${path}" DIRECTORY)
  if(dir STREQUAL "")
    set(dir ".")
  endif()
  set(found "")
  set(found_layer "")
  set(found_length -1)
  set(index 0)
  foreach(entry IN LISTS SONDEX_LEVELS)
    string(REPLACE " " ";" words "${entry}")
    list(POP_FRONT words layer)
    foreach(folder IN LISTS words)
      string(LENGTH "${folder}" length)
      if(folder STREQUAL dir)
        set(match TRUE)
      elseif(NOT folder STREQUAL "." AND NOT folder STREQUAL "client")
        string(FIND "${dir}/" "${folder}/" at)
        set(match FALSE)
        if(at EQUAL 0)
          set(match TRUE)
        endif()
      else()
        set(match FALSE)
      endif()
      if(match AND length GREATER found_length)
        set(found ${index})
        set(found_layer ${layer})
        set(found_length ${length})
      endif()
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${level_var} "${found}" PARENT_SCOPE)
  set(${layer_var} "${found_layer}" PARENT_SCOPE)
endfunction()
