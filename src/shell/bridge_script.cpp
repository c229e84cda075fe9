#include "shell/bridge_script.hpp"

namespace korvane::shell {

std::string_view bridge_script() {
  // The web view also publishes its message handler as a global of the same name; the script keeps
  // its own reference and removes that global so the page has one way in: window.korvane.
  static constexpr std::string_view kScript = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var port = handlers && handlers.korvaneBridge;
  try { delete window.korvaneBridge; } catch (e) { /* not configurable: leave it */ }
  if (!port || Object.prototype.hasOwnProperty.call(window, 'korvane')) return;

  var nextId = 1;
  var pending = new Map();
  var listeners = new Map();

  function call(kind, fields) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      var message = Object.assign({ id: id, call: kind }, fields);
      var text;
      try {
        text = JSON.stringify(message);
      } catch (e) {
        reject(String(e && e.message ? e.message : e));
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        port.postMessage(text);
      } catch (e) {
        pending.delete(id);
        reject(String(e && e.message ? e.message : e));
      }
    });
  }

  function receive(message) {
    if (message === null || typeof message !== 'object') return;
    if (Object.prototype.hasOwnProperty.call(message, 'event')) {
      var handlersOfEvent = listeners.get(message.event);
      if (!handlersOfEvent) return;
      Array.from(handlersOfEvent.values()).forEach(function (handler) {
        try {
          handler(message.payload);
        } catch (e) {
          console.error('listener of ' + message.event + ' failed:', e);
        }
      });
      return;
    }
    var call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    if (message.ok) call.resolve(message.value);
    else call.reject(message.error);
  }

  var nextListener = 1;
  function listen(event, handler) {
    if (typeof handler !== 'function') {
      return Promise.reject('listen needs a handler function');
    }
    var name = String(event);
    var key = nextListener++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(key, handler);
    return Promise.resolve(function unlisten() {
      var set = listeners.get(name);
      if (set) {
        set.delete(key);
        if (set.size === 0) listeners.delete(name);
      }
    });
  }

  var api = {
    invoke: function (command, args) {
      return call('invoke', { command: String(command), args: args === undefined ? {} : args });
    },
    listen: listen,
    dialog: {
      open: function (options) { return call('dialog.open', { options: options || {} }); },
      save: function (options) { return call('dialog.save', { options: options || {} }); }
    },
    clipboard: {
      readText: function () { return call('clipboard.readText', {}); }
    },
    opener: {
      openUrl: function (url) { return call('opener.openUrl', { url: String(url) }); }
    },
    app: {
      getVersion: function () { return call('app.getVersion', {}); }
    }
  };
  [api.dialog, api.clipboard, api.opener, api.app, api].forEach(Object.freeze);
  Object.defineProperty(window, '__korvaneReceive', { value: receive });
  Object.defineProperty(window, 'korvane', { value: api, enumerable: true });
})();
)JS";
  return kScript;
}

}  // namespace korvane::shell
