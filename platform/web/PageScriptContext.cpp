/*
 * Gives a loaded document a duktape heap in which scripts run against a read-only imitation of
 * window, document, navigator and location. The constructor stores a pointer to this object in the
 * heap's global stash, evaluates kEnvironment to a function and calls it with an object of native
 * functions and the global object. Those natives find the object again through self() and answer
 * from the PageDocument. Nodes pass into script as raw pointers, each wrapped in an Element
 * object, so they are valid only while the document lives. evaluate runs each script in the same
 * global scope and turns its completion value into text.
 */
#include "platform/web/PageScriptContext.h"

#include <duktape.h>
#include <strings.h>

#include <cstdlib>

#include "platform/foundation/Log.h"
#include "platform/foundation/URL.h"
#include "platform/web/PageDocument.h"

namespace tdl {

namespace {

// The page environment, built in script on top of a few native look-ups (N).
// Elements are plain objects over a node handle; lists are arrays (not live).
constexpr const char* kEnvironment = R"JS((function (N, g) {
  function Element(node) { Object.defineProperty(this, '_node', { value: node }); }
  function wrap(node) { return node ? new Element(node) : null; }
  function wrapAll(nodes) { var out = []; for (var i = 0; i < nodes.length; i++) out.push(new Element(nodes[i])); return out; }
  function getter(obj, name, fn) { Object.defineProperty(obj, name, { get: fn, enumerable: true, configurable: true }); }
  var P = Element.prototype;
  getter(P, 'tagName', function () { return N.tagName(this._node).toUpperCase(); });
  getter(P, 'nodeName', function () { return N.tagName(this._node).toUpperCase(); });
  getter(P, 'localName', function () { return N.tagName(this._node); });
  getter(P, 'nodeType', function () { return 1; });
  getter(P, 'outerHTML', function () { return N.outerHTML(this._node); });
  getter(P, 'innerHTML', function () { return N.innerHTML(this._node); });
  getter(P, 'textContent', function () { return N.textContent(this._node); });
  getter(P, 'innerText', function () { return N.textContent(this._node); });
  var plain = { id: 'id', className: 'class', name: 'name', value: 'value', type: 'type', title: 'title',
                alt: 'alt', rel: 'rel', method: 'method', content: 'content' };
  Object.keys(plain).forEach(function (prop) {
    getter(P, prop, function () { var v = N.attribute(this._node, plain[prop], false); return v === null ? '' : v; });
  });
  ['src', 'href', 'action', 'poster', 'data'].forEach(function (prop) {
    getter(P, prop, function () { var v = N.attribute(this._node, prop, true); return v === null ? '' : v; });
  });
  P.getAttribute = function (name) { return N.attribute(this._node, String(name), false); };
  P.hasAttribute = function (name) { return N.attribute(this._node, String(name), false) !== null; };
  P.getElementsByTagName = function (name) { return wrapAll(N.elements(this._node, String(name))); };
  P.getElementsByClassName = function (names) { return byClass(this._node, names); };
  P.toString = function () { return '[object HTML' + this.tagName.charAt(0) + this.tagName.slice(1).toLowerCase() + 'Element]'; };

  function byClass(root, names) {
    var wanted = String(names).split(/\s+/).filter(function (s) { return s.length > 0; });
    return wrapAll(N.elements(root, '*')).filter(function (e) {
      var have = (e.getAttribute('class') || '').split(/\s+/);
      return wanted.length > 0 && wanted.every(function (w) { return have.indexOf(w) >= 0; });
    });
  }

  var location = N.location();
  location.toString = function () { return this.href; };
  var document = {
    getElementsByTagName: function (name) { return wrapAll(N.elements(null, String(name))); },
    getElementsByClassName: function (names) { return byClass(null, names); },
    getElementById: function (id) {
      var all = wrapAll(N.elements(null, '*'));
      for (var i = 0; i < all.length; i++) if (all[i].getAttribute('id') === String(id)) return all[i];
      return null;
    },
    location: location,
    readyState: 'complete',
    cookie: '',
    referrer: ''
  };
  getter(document, 'documentElement', function () { return wrap(N.root()); });
  getter(document, 'head', function () { return wrap(N.head()); });
  getter(document, 'body', function () { return wrap(N.body()); });
  getter(document, 'title', function () { return N.title(); });
  getter(document, 'URL', function () { return location.href; });
  var navigator = { platform: 'Linux', language: 'en-US', appName: 'Netscape', cookieEnabled: false };
  getter(navigator, 'userAgent', function () { return N.userAgent(); });
  getter(navigator, 'appVersion', function () { return N.userAgent().replace(/^Mozilla\//, ''); });
  g.window = g; g.self = g;
  g.document = document; g.navigator = navigator; g.location = location;
  g.console = { log: function () {}, warn: function () {}, error: function () {} };
  g.alert = function () {};
})
)JS";

// Reads back the pointer that installEnvironment stored under a hidden stash key and pops both
// pushed values so the stack stays balanced. Every native is registered after that store, so each
// call finds the pointer.
const PageScriptContext& self(duk_context* ctx) {
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, DUK_HIDDEN_SYMBOL("page"));
    auto* p = static_cast<const PageScriptContext*>(duk_get_pointer(ctx, -1));
    duk_pop_2(ctx);
    return *p;
}

// The explicit length keeps page text that holds NUL bytes intact.
void pushString(duk_context* ctx, const std::string& s) {
    duk_push_lstring(ctx, s.data(), s.size());
}

// A node handle argument; null/undefined stand for the document itself.
const PageDocument::Node* nodeArg(duk_context* ctx, duk_idx_t idx) {
    // duk_get_pointer yields null for any value that is not a pointer, so null, undefined or other
    // junk all mean the document.
    return static_cast<const PageDocument::Node*>(duk_get_pointer(ctx, idx));
}

// Null becomes script null, so wrap() in the environment returns null rather than an Element. The
// const is dropped only because duktape stores non-const pointers; the natives only read through
// it.
void pushNode(duk_context* ctx, const PageDocument::Node* node) {
    if (node)
        duk_push_pointer(ctx, const_cast<PageDocument::Node*>(node));
    else
        duk_push_null(ctx);
}

// A non-element handle gives "", since tagName checks the node first.
duk_ret_t nTagName(duk_context* ctx) {
    pushString(ctx, PageDocument::tagName(nodeArg(ctx, 0)));
    return 1;
}
duk_ret_t nOuterHTML(duk_context* ctx) {
    pushString(ctx, PageDocument::outerHTML(nodeArg(ctx, 0)));
    return 1;
}
duk_ret_t nInnerHTML(duk_context* ctx) {
    pushString(ctx, PageDocument::innerHTML(nodeArg(ctx, 0)));
    return 1;
}
duk_ret_t nTextContent(duk_context* ctx) {
    pushString(ctx, PageDocument::textContent(nodeArg(ctx, 0)));
    return 1;
}
// Arguments are (node, name, resolve). The name is converted with duk_safe_to_string so any value
// becomes text. Resolving needs the document's url, so it goes through self(). A missing attribute
// becomes script null, which the property getters in the environment turn into ''.
duk_ret_t nAttribute(duk_context* ctx) {
    const auto* node = nodeArg(ctx, 0);
    std::string name = duk_safe_to_string(ctx, 1);
    bool resolve = duk_to_boolean(ctx, 2);
    auto v =
        resolve ? self(ctx).document().resolvedAttribute(node, name) : PageDocument::attribute(node, name);
    if (v)
        pushString(ctx, *v);
    else
        duk_push_null(ctx);
    return 1;
}
// A null handle means the whole document: the search starts at <html>, and because
// elementsByTagName leaves out its own root, <html> is added first when it matches, so
// getElementsByTagName('HTML') returns [html]. For an element handle the element itself is never
// included. The index i counts up so the array stays dense.
duk_ret_t nElements(duk_context* ctx) {
    const auto* node = nodeArg(ctx, 0);
    std::string name = duk_safe_to_string(ctx, 1);
    const auto* root = node ? node : self(ctx).document().documentElement();
    duk_push_array(ctx);
    duk_uarridx_t i = 0;
    // On the document the list starts with <html> itself.
    if (!node && root &&
        (name == "*" || strcasecmp(PageDocument::tagName(root).c_str(), name.c_str()) == 0)) {
        pushNode(ctx, root);
        duk_put_prop_index(ctx, -2, i++);
    }
    for (const auto* e : PageDocument::elementsByTagName(root, name)) {
        pushNode(ctx, e);
        duk_put_prop_index(ctx, -2, i++);
    }
    return 1;
}
duk_ret_t nRoot(duk_context* ctx) {
    pushNode(ctx, self(ctx).document().documentElement());
    return 1;
}
duk_ret_t nHead(duk_context* ctx) {
    pushNode(ctx, self(ctx).document().head());
    return 1;
}
duk_ret_t nBody(duk_context* ctx) {
    pushNode(ctx, self(ctx).document().body());
    return 1;
}
duk_ret_t nTitle(duk_context* ctx) {
    pushString(ctx, self(ctx).document().title());
    return 1;
}
// Calls the user-agent callback on every read, so a changed value shows up at once.
duk_ret_t nUserAgent(duk_context* ctx) {
    pushString(ctx, self(ctx).userAgent());
    return 1;
}
duk_ret_t nLocation(duk_context* ctx) {
    const std::string& href = self(ctx).document().url();
    duk_push_object(ctx);
    auto put = [&](const char* key, const std::string& v) {
        pushString(ctx, v);
        duk_put_prop_string(ctx, -2, key);
    };
    put("href", href);
    std::string protocol, host, hostname, port, pathname, search, hash;
    if (auto u = URL::parse(href)) {
        protocol = u->scheme() + ":";
        hostname = u->host();
        if (auto p = u->port()) port = std::to_string(*p);
        host = port.empty() ? hostname : hostname + ":" + port;
        // The raw (still encoded) path, as location.pathname gives it.
        size_t start = href.find("//");
        // When href has no "//", the search for '/' starts at the beginning; with no '/' after the
        // host, pathname stays "".
        start = href.find('/', start == std::string::npos ? 0 : start + 2);
        if (start != std::string::npos) {
            size_t end = href.find_first_of("?#", start);
            pathname = href.substr(start, end == std::string::npos ? std::string::npos : end - start);
        }
        if (!u->query().empty()) search = "?" + u->query();
        if (!u->fragment().empty()) hash = "#" + u->fragment();
    } else {
        // A failed parse splits at the first colon: "x:y" would give protocol "x:" and pathname
        // "y", with no host, so origin becomes "null".
        size_t colon = href.find(':');
        if (colon != std::string::npos) {
            protocol = href.substr(0, colon + 1);
            pathname = href.substr(colon + 1);
        }
    }
    put("protocol", protocol);
    put("host", host);
    put("hostname", hostname);
    put("port", port);
    put("pathname", pathname);
    put("search", search);
    put("hash", hash);
    put("origin", hostname.empty() ? std::string("null") : protocol + "//" + host);
    return 1;
}

// Duktape's fatal handler must not return, so the process aborts after the message is logged.
void fatal(void*, const char* msg) {
    logLine("web: script interpreter failed: %s", msg ? msg : "");
    abort();
}

}  // namespace

// On heap creation failure ctx_ stays null and evaluate returns "" for every script.
PageScriptContext::PageScriptContext(const PageDocument& document, std::function<std::string()> userAgent)
    : document_(document), userAgent_(std::move(userAgent)) {
    ctx_ = duk_create_heap(nullptr, nullptr, nullptr, nullptr, fatal);
    if (ctx_) installEnvironment();
}

PageScriptContext::~PageScriptContext() {
    if (ctx_) duk_destroy_heap(ctx_);
}

// The context pointer is stored before anything else so every native can find it through self().
void PageScriptContext::installEnvironment() {
    duk_context* ctx = ctx_;
    duk_push_global_stash(ctx);
    duk_push_pointer(ctx, this);
    duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("page"));
    duk_pop(ctx);

    // kEnvironment is a parenthesised function expression, so a successful eval leaves that
    // function on the stack; a failure leaves the error, which is popped, and the heap stays
    // usable without the page objects.
    if (duk_peval_string(ctx, kEnvironment) != 0) {
        logLine("web: page environment failed: %s", duk_safe_to_string(ctx, -1));
        duk_pop(ctx);
        return;
    }
    struct Native {
        const char* name;
        duk_c_function fn;
        duk_idx_t nargs;
    };
    // nargs is fixed per native; duktape pads missing arguments with undefined and drops extra
    // ones, so each native sees exactly the indexes it reads.
    static const Native natives[] = {
        {"tagName", nTagName, 1},     {"outerHTML", nOuterHTML, 1},
        {"innerHTML", nInnerHTML, 1}, {"textContent", nTextContent, 1},
        {"attribute", nAttribute, 3}, {"elements", nElements, 2},
        {"root", nRoot, 0},           {"head", nHead, 0},
        {"body", nBody, 0},           {"title", nTitle, 0},
        {"userAgent", nUserAgent, 0}, {"location", nLocation, 0},
    };
    duk_push_object(ctx);
    for (const auto& n : natives) {
        duk_push_c_function(ctx, n.fn, n.nargs);
        duk_put_prop_string(ctx, -2, n.name);
    }
    duk_push_global_object(ctx);
    // duk_pcall replaces the function and its two arguments (N, g) with one result or error, so
    // the single pop below clears either.
    if (duk_pcall(ctx, 2) != 0) logLine("web: page environment failed: %s", duk_safe_to_string(ctx, -1));
    duk_pop(ctx);
}

// Both outcomes of duk_peval_lstring leave exactly one value, completion or error, so the single
// pop serves both paths. Numbers and booleans go through ToString, 1.5 becoming "1.5" and true
// "true"; objects, null, undefined and errors give "". Globals a script declares stay for later
// calls, since the heap is shared.
std::string PageScriptContext::evaluate(std::string_view script) {
    if (!ctx_) return "";
    std::string result;
    if (duk_peval_lstring(ctx_, script.data(), script.size()) == 0) {
        switch (duk_get_type(ctx_, -1)) {
            case DUK_TYPE_STRING: {
                size_t len = 0;
                const char* s = duk_get_lstring(ctx_, -1, &len);
                result.assign(s, len);
                break;
            }
            case DUK_TYPE_NUMBER:
            case DUK_TYPE_BOOLEAN: {
                size_t len = 0;
                const char* s = duk_safe_to_lstring(ctx_, -1, &len);
                result.assign(s, len);
                break;
            }
            default:
                break;
        }
    }
    duk_pop(ctx_);
    return result;
}

}  // namespace tdl
