/*
 * Compiles script source into AVM1 actions in three steps, each finished before the next begins.
 * Lex cuts the text into tokens, Parser builds a syntax tree from them by recursive descent, and
 * CodeGen walks the tree and drives the caller's Emitter. The target is a stack machine, so the
 * generator keeps one rule throughout: an expression leaves one value on the stack when it is
 * wanted and nothing otherwise, and a statement leaves the stack as it found it. An error in any
 * step is thrown as CompileError, which Compile turns into a false result and a message.
 */
#include "siblings/avm1/compiler.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

namespace avm1 {
namespace {

// ---------------------------------------------------------------- lexer

enum class Tok { kEnd, kName, kNumber, kString, kPunct };

// A default-made token is an end token, which is how Lex makes the one that closes its list. For a
// string, text holds the value with its escapes already resolved and without the quotes.
struct Token {
  Tok kind = Tok::kEnd;
  std::string text;  // name, string value or punctuator
  double number = 0.0;
  int line = 1;
};

struct CompileError : std::runtime_error {
  CompileError(int line, const std::string& what)
      : std::runtime_error("line " + std::to_string(line) + ": " + what) {}
};

void AppendUtf8(std::string* out, uint32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// ASCII letters only, so a byte of a multi-byte character outside strings and comments ends up as
// an unexpected character. Inside a string such bytes are copied unchanged.
bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Splits the source into tokens, dropping white space and comments. The result is never empty: its
// last element is an end token, and the parser's lookahead depends on that. Throws CompileError at
// the first text that fits no token.
std::vector<Token> Lex(const std::string& src) {
  // Ordered by length, longest first, because the first match is taken. With ">>" ahead of ">>>=",
  // the text "a >>>= 2" would be cut into ">>", ">" and "=".
  static const char* const kPuncts[] = {">>>=", "===", "!==", ">>>", "<<=", ">>=", "==", "!=", "<=", ">=",
                                        "&&",   "||",  "++",  "--",  "+=",  "-=",  "*=", "/=", "%=", "&=",
                                        "|=",   "^=",  "<<",  ">>"};
  std::vector<Token> out;
  int line = 1;
  size_t i = 0;
  const size_t n = src.size();
  while (i < n) {
    char c = src[i];
    if (c == '\n') {
      ++line;
      ++i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && src[i + 1] == '/') {
      while (i < n && src[i] != '\n') ++i;
      // The newline itself is left in place, so the branch for '\n' counts it on the next pass.
      continue;
    }
    if (c == '/' && i + 1 < n && src[i + 1] == '*') {
      size_t e = src.find("*/", i + 2);
      if (e == std::string::npos) throw CompileError(line, "unterminated comment");
      // Newlines inside the comment are skipped with it and must be counted here, or every later
      // token would report too low a line. An unterminated comment is reported at the line where
      // it opens, as line has not moved yet.
      for (size_t k = i; k < e; ++k)
        if (src[k] == '\n') ++line;
      i = e + 2;
      continue;
    }
    Token t;
    t.line = line;
    if (IsNameStart(c)) {
      size_t s = i;
      while (i < n && (IsNameStart(src[i]) || IsDigit(src[i]))) ++i;
      t.kind = Tok::kName;
      t.text = src.substr(s, i - s);
    } else if (IsDigit(c) || (c == '.' && i + 1 < n && IsDigit(src[i + 1]))) {
      // The C library decides where the number stops, and end tells how far to advance. "1.5e3;"
      // gives 1500 and leaves i on the ';'. Hexadecimal goes through the integer conversion, so
      // 0xFF gives 255; a leading zero alone does not mean octal, and 010 is 10.
      const char* begin = src.c_str() + i;
      char* end = nullptr;
      if (c == '0' && i + 1 < n && (src[i + 1] == 'x' || src[i + 1] == 'X'))
        t.number = static_cast<double>(std::strtoull(begin, &end, 16));
      else
        t.number = std::strtod(begin, &end);
      if (end == begin) throw CompileError(line, "bad number");
      i += static_cast<size_t>(end - begin);
      t.kind = Tok::kNumber;
    } else if (c == '"' || c == '\'') {
      char quote = c;
      ++i;
      t.kind = Tok::kString;
      while (true) {
        // A string must close on the line where it began. The test for the end of the source comes
        // first, so src[i] is not read past the last character.
        if (i >= n || src[i] == '\n') throw CompileError(line, "unterminated string");
        char d = src[i++];
        if (d == quote) break;
        if (d != '\\') {
          t.text.push_back(d);
          continue;
        }
        if (i >= n) throw CompileError(line, "unterminated string");
        char e = src[i++];
        switch (e) {
          case 'n': t.text.push_back('\n'); break;
          case 'r': t.text.push_back('\r'); break;
          case 't': t.text.push_back('\t'); break;
          case 'u': {
            // Four characters must remain before the substring is read; a shorter one would
            // otherwise be converted as if it were complete.
            if (i + 4 > n) throw CompileError(line, "bad \\u escape");
            uint32_t v = static_cast<uint32_t>(std::strtoul(src.substr(i, 4).c_str(), nullptr, 16));
            if (v == 0) throw CompileError(line, "zero character in a string");
            AppendUtf8(&t.text, v);
            i += 4;
            break;
          }
          // Any other escaped character stands for itself, which is how \\, \" and \' get into a
          // string.
          default: t.text.push_back(e); break;
        }
      }
    } else {
      t.kind = Tok::kPunct;
      for (const char* p : kPuncts) {
        size_t len = std::char_traits<char>::length(p);
        if (src.compare(i, len, p) == 0) {
          t.text = p;
          break;
        }
      }
      // Empty text means that no operator from the table matched, so the character must be one of
      // the single ones. Testing the table first is what makes "==" one token rather than two.
      if (t.text.empty()) {
        if (std::string("{}()[];,.?:=<>+-*/%!&|^~").find(c) == std::string::npos)
          throw CompileError(line, std::string("unexpected character '") + c + "'");
        t.text = std::string(1, c);
      }
      i += t.text.size();
    }
    out.push_back(std::move(t));
  }
  // The end token takes the last line number, so an error about a missing part at the end of the
  // source still points to a real line.
  Token end;
  end.line = line;
  out.push_back(end);
  return out;
}

// ---------------------------------------------------------------- syntax tree

enum class N {
  // expressions
  kNumber, kString, kName, kThis, kTrue, kFalse, kNull, kUndefined, kArray, kObject, kFunction,
  // kAnd, kOr and kCond are separate from kBinary because they may skip an operand and so need
  // jumps, while a kBinary node evaluates both sides and then emits its operator.
  kMember, kIndex, kCall, kNew, kUnary, kBinary, kAnd, kOr, kCond, kAssign, kUpdate,
  // statements
  kVar, kExpr, kIf, kWhile, kFor, kReturn, kBreak, kContinue, kBlock, kFuncDecl, kEmpty
};

struct Node;
using NodePtr = std::unique_ptr<Node>;

// One node type serves all kinds, and the meaning of kids depends on their order. kIf holds
// condition, then-part and optional else-part; kFor holds start, condition, step and body; kCall
// and kNew hold the callee and then the arguments; a function holds its body. An entry may be null
// in kVar (no initial value) and in the first three places of kFor, so code that walks those kinds
// must test for it.
struct Node {
  N kind;
  int line = 0;
  std::string text;  // name, string, operator, member name
  double number = 0.0;
  bool prefix = false;                  // kUpdate
  std::vector<NodePtr> kids;            // operands, arguments, statements
  std::vector<std::string> names;       // function parameters, var names, object keys
  Node(N k, int l) : kind(k), line(l) {}
};

NodePtr Make(N k, int line) { return std::make_unique<Node>(k, line); }

// ---------------------------------------------------------------- parser

class Parser {
 public:
  // toks must end with an end token, as the result of Lex does, because Peek falls back to the
  // last element.
  explicit Parser(std::vector<Token> toks) : toks_(std::move(toks)) {}

  NodePtr Program() {
    NodePtr body = Make(N::kBlock, Peek().line);
    while (Peek().kind != Tok::kEnd) body->kids.push_back(Statement());
    return body;
  }

 private:
  // Reading past the end gives the end token again, so callers can look ahead, or step past the
  // last token, without a range check of their own.
  const Token& Peek(size_t ahead = 0) const {
    size_t k = pos_ + ahead;
    return k < toks_.size() ? toks_[k] : toks_.back();
  }
  bool IsPunct(const char* p, size_t ahead = 0) const {
    const Token& t = Peek(ahead);
    return t.kind == Tok::kPunct && t.text == p;
  }
  // Keywords have no token kind of their own: the lexer delivers them as names, and the parser
  // recognises them by their text where they matter.
  bool IsWord(const char* w) const {
    const Token& t = Peek();
    return t.kind == Tok::kName && t.text == w;
  }
  bool Accept(const char* p) {
    if (!IsPunct(p)) return false;
    ++pos_;
    return true;
  }
  void Expect(const char* p) {
    if (!Accept(p)) throw CompileError(Peek().line, std::string("expected '") + p + "'");
  }
  // Reserved words pass too, which lets a member be called delete, as in a.delete.
  std::string Name() {
    const Token& t = Peek();
    if (t.kind != Tok::kName) throw CompileError(t.line, "expected a name");
    ++pos_;
    return t.text;
  }

  // Chooses the kind of statement by its first token and falls back to an expression. A '{' here
  // opens a block, so an object literal is read as one only inside an expression. Semicolons are
  // required: none is inserted at a line end.
  NodePtr Statement() {
    int line = Peek().line;
    if (Accept("{")) {
      NodePtr b = Make(N::kBlock, line);
      while (!Accept("}")) {
        if (Peek().kind == Tok::kEnd) throw CompileError(line, "unclosed block");
        b->kids.push_back(Statement());
      }
      return b;
    }
    if (Accept(";")) return Make(N::kEmpty, line);
    if (IsWord("var")) {
      ++pos_;
      NodePtr v = Make(N::kVar, line);
      do {
        v->names.push_back(Name());
        if (Accept(":")) Name();  // an ActionScript 2 type annotation is ignored
        // A null entry keeps kids in step with names. "var a, b = 2;" gives the names a and b and
        // the kids null and 2.
        v->kids.push_back(Accept("=") ? Assignment() : nullptr);
      } while (Accept(","));
      Expect(";");
      return v;
    }
    // The name after the keyword marks a declaration. Without one, "function" is left to Primary,
    // which reads a function expression.
    if (IsWord("function") && Peek(1).kind == Tok::kName) {
      ++pos_;
      NodePtr f = Make(N::kFuncDecl, line);
      f->text = Name();
      FunctionRest(f.get());
      return f;
    }
    if (IsWord("if")) {
      ++pos_;
      NodePtr s = Make(N::kIf, line);
      Expect("(");
      s->kids.push_back(Expression());
      Expect(")");
      s->kids.push_back(Statement());
      // An else is taken by the innermost if still being read, so in "if (a) if (b) x(); else
      // y();" it belongs to the test of b.
      if (IsWord("else")) {
        ++pos_;
        s->kids.push_back(Statement());
      }
      return s;
    }
    if (IsWord("while")) {
      ++pos_;
      NodePtr s = Make(N::kWhile, line);
      Expect("(");
      s->kids.push_back(Expression());
      Expect(")");
      s->kids.push_back(Statement());
      return s;
    }
    if (IsWord("for")) {
      ++pos_;
      NodePtr s = Make(N::kFor, line);
      Expect("(");
      if (Accept(";")) {
        s->kids.push_back(nullptr);
      } else if (IsWord("var")) {
        s->kids.push_back(Statement());  // var ... ; (consumes the ';')
      } else {
        NodePtr e = Make(N::kExpr, line);
        e->kids.push_back(Expression());
        s->kids.push_back(std::move(e));
        Expect(";");
      }
      // Each of the three header parts may be missing and is then stored as null, so the body is
      // at index 3 in every case.
      s->kids.push_back(IsPunct(";") ? nullptr : Expression());
      Expect(";");
      s->kids.push_back(IsPunct(")") ? nullptr : Expression());
      Expect(")");
      s->kids.push_back(Statement());
      return s;
    }
    if (IsWord("return")) {
      ++pos_;
      NodePtr s = Make(N::kReturn, line);
      if (!IsPunct(";")) s->kids.push_back(Expression());
      Expect(";");
      return s;
    }
    if (IsWord("break") || IsWord("continue")) {
      // The keyword is tested before the parser moves on, since IsWord looks at the current token.
      // Whether a loop surrounds the statement is left for CodeGen to check.
      NodePtr s = Make(IsWord("break") ? N::kBreak : N::kContinue, line);
      ++pos_;
      Expect(";");
      return s;
    }
    NodePtr s = Make(N::kExpr, line);
    s->kids.push_back(Expression());
    Expect(";");
    return s;
  }

  // Parameters and body of a function; the name is already read.
  void FunctionRest(Node* f) {
    Expect("(");
    if (!IsPunct(")")) {
      do {
        f->names.push_back(Name());
        if (Accept(":")) Name();
      } while (Accept(","));
    }
    Expect(")");
    if (Accept(":")) Name();
    int line = Peek().line;
    Expect("{");
    NodePtr body = Make(N::kBlock, line);
    while (!Accept("}")) {
      if (Peek().kind == Tok::kEnd) throw CompileError(line, "unclosed function body");
      body->kids.push_back(Statement());
    }
    f->kids.push_back(std::move(body));
  }

  NodePtr Expression() { return Assignment(); }

  // Only these three kinds name a place to store to. TargetPrefix and Store handle no others, so
  // every assignment and update has to pass this test first.
  static bool IsTarget(const Node* n) {
    return n->kind == N::kName || n->kind == N::kMember || n->kind == N::kIndex;
  }

  // The left side is read as an ordinary expression and checked only once an assignment operator
  // follows. Calling itself for the right side makes the operator group to the right: a = b = 3 is
  // a = (b = 3).
  NodePtr Assignment() {
    NodePtr left = Conditional();
    static const char* const kOps[] = {"=", "+=", "-=", "*=", "/=", "%=", "|=", "&=", "^=", "<<=", ">>=", ">>>="};
    for (const char* op : kOps) {
      if (IsPunct(op)) {
        int line = Peek().line;
        ++pos_;
        if (!IsTarget(left.get())) throw CompileError(line, "cannot assign to this");
        NodePtr a = Make(N::kAssign, line);
        a->text = op;
        a->kids.push_back(std::move(left));
        a->kids.push_back(Assignment());
        return a;
      }
    }
    return left;
  }

  NodePtr Conditional() {
    NodePtr c = Binary(0);
    if (!IsPunct("?")) return c;
    int line = Peek().line;
    ++pos_;
    NodePtr n = Make(N::kCond, line);
    n->kids.push_back(std::move(c));
    // Both branches accept an assignment, and since the last one reads itself as far as it can, a
    // ? b : c ? d : e groups as a ? b : (c ? d : e).
    n->kids.push_back(Assignment());
    Expect(":");
    n->kids.push_back(Assignment());
    return n;
  }

  // Binary operators by precedence level, loosest first.
  NodePtr Binary(int level) {
    static const std::vector<std::vector<std::string>> kLevels = {
        {"||"}, {"&&"}, {"|"}, {"^"}, {"&"}, {"==", "!=", "===", "!=="},
        {"<", ">", "<=", ">=", "instanceof"}, {"<<", ">>", ">>>"}, {"+", "-"}, {"*", "/", "%"}};
    if (level == static_cast<int>(kLevels.size())) return Unary();
    // Each level reads its operands one level tighter, and the loop folds them to the left: 8 - 4
    // - 2 becomes (8 - 4) - 2, which is 2. In 1 + 2 * 3 the right operand of '+' is read at the
    // level of '*', giving 7. Past the last level Unary takes over.
    NodePtr left = Binary(level + 1);
    while (true) {
      const Token& t = Peek();
      bool match = false;
      if (t.kind == Tok::kPunct || (t.kind == Tok::kName && t.text == "instanceof"))
        for (const std::string& op : kLevels[level])
          if (t.text == op) match = true;
      if (!match) return left;
      std::string op = t.text;
      int line = t.line;
      ++pos_;
      NodePtr n = Make(op == "&&" ? N::kAnd : op == "||" ? N::kOr : N::kBinary, line);
      n->text = op;
      n->kids.push_back(std::move(left));
      n->kids.push_back(Binary(level + 1));
      left = std::move(n);
    }
  }

  NodePtr Unary() {
    const Token& t = Peek();
    int line = t.line;
    if (t.kind == Tok::kPunct && (t.text == "!" || t.text == "-" || t.text == "+" || t.text == "~")) {
      std::string op = t.text;
      ++pos_;
      NodePtr n = Make(N::kUnary, line);
      n->text = op;
      n->kids.push_back(Unary());
      return n;
    }
    if (t.kind == Tok::kName && (t.text == "typeof" || t.text == "delete")) {
      std::string op = t.text;
      ++pos_;
      NodePtr n = Make(N::kUnary, line);
      n->text = op;
      n->kids.push_back(Unary());
      // The delete action takes an object and a key from the stack, so its operand must be a
      // member or an index. CodeGen relies on this check when it reads the operand's kids.
      if (op == "delete" && n->kids[0]->kind != N::kMember && n->kids[0]->kind != N::kIndex)
        throw CompileError(line, "delete needs a member");
      return n;
    }
    if (t.kind == Tok::kPunct && (t.text == "++" || t.text == "--")) {
      std::string op = t.text;
      ++pos_;
      NodePtr n = Make(N::kUpdate, line);
      n->text = op;
      n->prefix = true;
      n->kids.push_back(Unary());
      if (!IsTarget(n->kids[0].get())) throw CompileError(line, "cannot update this");
      return n;
    }
    // Postfix binds tighter than the prefix operators, so -a.b negates the member, and ++a.b
    // updates b rather than a.
    NodePtr e = Postfix(Primary());
    if (IsPunct("++") || IsPunct("--")) {
      NodePtr n = Make(N::kUpdate, Peek().line);
      n->text = Peek().text;
      ++pos_;
      if (!IsTarget(e.get())) throw CompileError(n->line, "cannot update this");
      n->kids.push_back(std::move(e));
      return n;
    }
    return e;
  }

  // The opening parenthesis must already be consumed; the closing one is consumed here. Each
  // argument is read as an assignment, and a comma has to be followed by another argument.
  std::vector<NodePtr> Arguments() {
    std::vector<NodePtr> args;
    if (!IsPunct(")")) {
      do args.push_back(Assignment());
      while (Accept(","));
    }
    Expect(")");
    return args;
  }

  // Member accesses and calls after a primary expression (calls only when
  // allowed: the callee of new takes its arguments itself).
  NodePtr Postfix(NodePtr e, bool calls = true) {
    while (true) {
      int line = Peek().line;
      if (Accept(".")) {
        NodePtr m = Make(N::kMember, line);
        m->text = Name();
        m->kids.push_back(std::move(e));
        e = std::move(m);
      } else if (Accept("[")) {
        NodePtr m = Make(N::kIndex, line);
        m->kids.push_back(std::move(e));
        m->kids.push_back(Expression());
        Expect("]");
        e = std::move(m);
      } else if (calls && Accept("(")) {
        NodePtr c = Make(N::kCall, line);
        // The callee stays an unevaluated node, for instance kMember in a.b(1), because Call needs
        // the object and the name apart to emit a method call.
        c->kids.push_back(std::move(e));
        for (NodePtr& a : Arguments()) c->kids.push_back(std::move(a));
        e = std::move(c);
      } else {
        return e;
      }
    }
  }

  NodePtr Primary() {
    // A copy, as the token is still used after pos_ has moved on and nested expressions have been
    // read.
    const Token t = Peek();
    ++pos_;
    switch (t.kind) {
      case Tok::kNumber: {
        NodePtr n = Make(N::kNumber, t.line);
        n->number = t.number;
        return n;
      }
      case Tok::kString: {
        NodePtr n = Make(N::kString, t.line);
        n->text = t.text;
        return n;
      }
      case Tok::kName: {
        if (t.text == "this") return Make(N::kThis, t.line);
        if (t.text == "true") return Make(N::kTrue, t.line);
        if (t.text == "false") return Make(N::kFalse, t.line);
        if (t.text == "null") return Make(N::kNull, t.line);
        // These words become constants and not names, so IsTarget refuses them and "undefined = 1"
        // is an error.
        if (t.text == "undefined") return Make(N::kUndefined, t.line);
        if (t.text == "function") {
          NodePtr f = Make(N::kFunction, t.line);
          if (Peek().kind == Tok::kName) f->text = Name();
          FunctionRest(f.get());
          return f;
        }
        if (t.text == "new") {
          NodePtr n = Make(N::kNew, t.line);
          // Calls are held back so that the parentheses in "new a.B(1)" supply the constructor's
          // arguments instead of calling a.B first. The list may be missing: "new B" is the same
          // as "new B()". Later accesses, as in "new B().c", are applied by the Postfix call
          // around this one.
          n->kids.push_back(Postfix(Primary(), false));
          if (Accept("("))
            for (NodePtr& a : Arguments()) n->kids.push_back(std::move(a));
          return n;
        }
        static const char* const kReserved[] = {"var", "if", "else", "while", "for", "return", "break",
                                                "continue", "typeof", "delete", "instanceof"};
        // A reserved word that reaches this point stands where a value is needed. Without the
        // check "x = if;" would read a variable named if.
        for (const char* r : kReserved)
          if (t.text == r) throw CompileError(t.line, "unexpected '" + t.text + "'");
        NodePtr n = Make(N::kName, t.line);
        n->text = t.text;
        return n;
      }
      case Tok::kPunct:
        if (t.text == "(") {
          NodePtr e = Expression();
          Expect(")");
          return e;
        }
        if (t.text == "[") {
          NodePtr a = Make(N::kArray, t.line);
          if (!IsPunct("]")) {
            do a->kids.push_back(Assignment());
            while (Accept(","));
          }
          Expect("]");
          return a;
        }
        if (t.text == "{") {
          NodePtr o = Make(N::kObject, t.line);
          if (!IsPunct("}")) {
            do {
              const Token& k = Peek();
              if (k.kind != Tok::kName && k.kind != Tok::kString)
                throw CompileError(k.line, "expected a property name");
              // The key is stored as text whether it was a name or a string, so {a: 1} and {"a":
              // 1} give the same tree. names and kids grow together and share their index.
              o->names.push_back(k.text);
              ++pos_;
              Expect(":");
              o->kids.push_back(Assignment());
            } while (Accept(","));
          }
          Expect("}");
          return o;
        }
        throw CompileError(t.line, "unexpected '" + t.text + "'");
      default:
        throw CompileError(t.line, "unexpected end of the program");
    }
  }

  std::vector<Token> toks_;
  size_t pos_ = 0;
};

// ---------------------------------------------------------------- code

// Registers used for values an expression needs twice. They are written and
// read back within one expression, with no script running in between.
constexpr uint8_t kResultRegister = 0;
// Holds the object of a compound assignment or an update, such as a in a.b += 2, so that the
// object expression runs once although its value is used twice.
constexpr uint8_t kObjectRegister = 1;
constexpr uint8_t kKeyRegister = 2;

// Walks the tree and emits actions in the order the stack machine needs them: operands first, then
// the operator. The Emitter is borrowed and must outlive the object.
class CodeGen {
 public:
  explicit CodeGen(Emitter* e) : e_(e) {}

  // Only declarations directly in this block are moved to the front. One inside a nested block,
  // such as an if, is emitted by Statement at the place where it stands.
  void Body(const Node* block) {
    // Function declarations first, so they can be called before the line
    // that defines them.
    for (const NodePtr& s : block->kids)
      if (s->kind == N::kFuncDecl) Function(s.get(), s->text);
    for (const NodePtr& s : block->kids)
      if (s->kind != N::kFuncDecl) Statement(s.get());
  }

 private:
  // Where break and continue jump to in one loop. The last entry of loops_ is the innermost loop,
  // the one these statements refer to.
  struct Loop {
    Emitter::Label brk, cont;
  };

  void Statement(const Node* s) {
    switch (s->kind) {
      case N::kEmpty:
        break;
      case N::kBlock:
        for (const NodePtr& k : s->kids) Statement(k.get());
        break;
      case N::kFuncDecl:
        Function(s, s->text);
        break;
      case N::kVar:
        for (size_t k = 0; k < s->names.size(); ++k) {
          e_->PushString(s->names[k]);
          if (s->kids[k]) {
            Expr(s->kids[k].get(), true);
            e_->Op(kDefineLocal);
          } else {
            // Without an initial value only the name is on the stack, which calls for the other
            // define action; kDefineLocal would take a value as well.
            e_->Op(kDefineLocal2);
          }
        }
        break;
      case N::kExpr:
        Expr(s->kids[0].get(), false);
        break;
      case N::kIf: {
        Emitter::Label other = e_->NewLabel(), end = e_->NewLabel();
        Expr(s->kids[0].get(), true);
        // The only conditional jump used here branches on true, so the condition is inverted to
        // skip the then-part.
        e_->Op(kNot);
        e_->BranchIfTrue(other);
        Statement(s->kids[1].get());
        if (s->kids.size() > 2) e_->Jump(end);
        e_->Bind(other);
        if (s->kids.size() > 2) {
          Statement(s->kids[2].get());
          e_->Bind(end);
        }
        break;
      }
      case N::kWhile: {
        Loop loop{e_->NewLabel(), e_->NewLabel()};
        // continue returns to the test, so the condition is evaluated again before another round.
        e_->Bind(loop.cont);
        Expr(s->kids[0].get(), true);
        e_->Op(kNot);
        e_->BranchIfTrue(loop.brk);
        loops_.push_back(loop);
        Statement(s->kids[1].get());
        loops_.pop_back();
        e_->Jump(loop.cont);
        e_->Bind(loop.brk);
        break;
      }
      case N::kFor: {
        if (s->kids[0]) Statement(s->kids[0].get());
        Emitter::Label top = e_->NewLabel();
        Loop loop{e_->NewLabel(), e_->NewLabel()};
        e_->Bind(top);
        // A missing condition emits no test at all, and such a loop ends only by a break or a
        // return in its body.
        if (s->kids[1]) {
          Expr(s->kids[1].get(), true);
          e_->Op(kNot);
          e_->BranchIfTrue(loop.brk);
        }
        loops_.push_back(loop);
        Statement(s->kids[3].get());
        loops_.pop_back();
        // continue lands on the step and not on the test; otherwise "for (i = 0; i < 3; ++i)
        // continue;" would never advance i.
        e_->Bind(loop.cont);
        if (s->kids[2]) Expr(s->kids[2].get(), false);
        e_->Jump(top);
        e_->Bind(loop.brk);
        break;
      }
      case N::kReturn:
        // The return action takes a value from the stack in every case, so a bare return supplies
        // undefined.
        if (s->kids.empty())
          e_->Push(Value::Undefined());
        else
          Expr(s->kids[0].get(), true);
        e_->Op(kReturn);
        break;
      case N::kBreak:
      case N::kContinue:
        if (loops_.empty()) throw CompileError(s->line, "break or continue outside a loop");
        e_->Jump(s->kind == N::kBreak ? loops_.back().brk : loops_.back().cont);
        break;
      default:
        throw CompileError(s->line, "not a statement");
    }
  }

  void Function(const Node* f, const std::string& name) {
    e_->BeginFunction(name, f->names);
    std::vector<Loop> outer;
    // The enclosing loops are set aside while the body is generated. A break in a function written
    // inside a loop is therefore an error and not a jump out of the function's code. They are put
    // back for the rest of the outer loop.
    outer.swap(loops_);
    Body(f->kids[0].get());
    loops_.swap(outer);
    e_->EndFunction();
  }

  static uint8_t BinaryOp(const std::string& op, bool* negate) {
    *negate = false;
    // Operators with an action of their own come first. The rest are made from an opposite and a
    // following kNot, which the caller adds when negate is set: a <= b is emitted as not (a > b),
    // and a != b as not (a == b).
    if (op == "+") return kAdd2;
    if (op == "-") return kSubtract;
    if (op == "*") return kMultiply;
    if (op == "/") return kDivide;
    if (op == "%") return kModulo;
    if (op == "&") return kBitAnd;
    if (op == "|") return kBitOr;
    if (op == "^") return kBitXor;
    if (op == "<<") return kBitLShift;
    if (op == ">>") return kBitRShift;
    if (op == ">>>") return kBitURShift;
    if (op == "==") return kEquals2;
    if (op == "===") return kStrictEquals;
    if (op == "<") return kLess2;
    if (op == ">") return kGreater;
    if (op == "instanceof") return kInstanceOf;
    *negate = true;
    if (op == "!=") return kEquals2;
    if (op == "!==") return kStrictEquals;
    if (op == "<=") return kGreater;
    if (op == ">=") return kLess2;
    return 0;
  }

  // Emits code for any expression. With want set it leaves one value on the stack, otherwise none.
  // The kinds handled first get want passed on, because they can often avoid producing a value
  // that would be popped at once.
  void Expr(const Node* n, bool want) {
    switch (n->kind) {
      case N::kAssign:
        Assign(n, want);
        return;
      case N::kUpdate:
        Update(n, want);
        return;
      case N::kCall:
        Call(n, want);
        return;
      case N::kFunction:
        // A function emitted without a name leaves its value on the stack, hence the pop. A
        // declared function has a name and needs none.
        Function(n, "");
        if (!want) e_->Op(kPop);
        return;
      default:
        break;
    }
    // An unused expression is still evaluated in full and its value then dropped, since a part of
    // it may have effects, as the calls in "f() + g();" do.
    if (!want) {
      // Only the parts with effects are kept.
      if (n->kind == N::kAnd || n->kind == N::kOr || n->kind == N::kCond ||
          (n->kind == N::kUnary && n->text == "delete")) {
        Expr(n, true);
        e_->Op(kPop);
      } else {
        PushValue(n);
        e_->Op(kPop);
      }
      return;
    }
    PushValue(n);
  }

  // Pushes the value of an expression without side effects of its own.
  void PushValue(const Node* n) {
    switch (n->kind) {
      case N::kNumber: e_->PushNumber(n->number); break;
      case N::kString: e_->PushString(n->text); break;
      case N::kTrue: e_->Push(Value::Boolean(true)); break;
      case N::kFalse: e_->Push(Value::Boolean(false)); break;
      case N::kNull: e_->Push(Value::Null()); break;
      case N::kUndefined: e_->Push(Value::Undefined()); break;
      case N::kThis:
        e_->PushString("this");
        e_->Op(kGetVariable);
        break;
      case N::kName:
        e_->PushString(n->text);
        e_->Op(kGetVariable);
        break;
      case N::kMember:
        Expr(n->kids[0].get(), true);
        e_->PushString(n->text);
        e_->Op(kGetMember);
        break;
      case N::kIndex:
        Expr(n->kids[0].get(), true);
        Expr(n->kids[1].get(), true);
        e_->Op(kGetMember);
        break;
      case N::kArray:
        // Pushed from last to first so that the first element ends up just below the count: [a, b,
        // c] pushes c, b, a, 3. It also means that the last element is evaluated first.
        for (size_t k = n->kids.size(); k-- > 0;) Expr(n->kids[k].get(), true);
        e_->PushNumber(static_cast<double>(n->kids.size()));
        e_->Op(kInitArray);
        break;
      case N::kObject:
        for (size_t k = 0; k < n->kids.size(); ++k) {
          e_->PushString(n->names[k]);
          Expr(n->kids[k].get(), true);
        }
        e_->PushNumber(static_cast<double>(n->kids.size()));
        e_->Op(kInitObject);
        break;
      case N::kNew: {
        const Node* callee = n->kids[0].get();
        // Arguments go on the stack in reverse, as for a call, followed by their count. kids[0] is
        // the callee, hence the stop at 1 and the count of one less than the kids.
        for (size_t k = n->kids.size(); k-- > 1;) Expr(n->kids[k].get(), true);
        e_->PushNumber(static_cast<double>(n->kids.size() - 1));
        if (callee->kind == N::kName) {
          e_->PushString(callee->text);
          e_->Op(kNewObject);
        } else if (callee->kind == N::kMember) {
          Expr(callee->kids[0].get(), true);
          e_->PushString(callee->text);
          e_->Op(kNewMethod);
        } else {
          throw CompileError(n->line, "new needs a name or a member");
        }
        break;
      }
      case N::kUnary: {
        const std::string& op = n->text;
        if (op == "-") {
          // Negation is emitted as a subtraction from zero: -x becomes 0 - x.
          e_->PushNumber(0);
          Expr(n->kids[0].get(), true);
          e_->Op(kSubtract);
        } else if (op == "+") {
          Expr(n->kids[0].get(), true);
          e_->Op(kToNumber);
        } else if (op == "!") {
          Expr(n->kids[0].get(), true);
          e_->Op(kNot);
        } else if (op == "~") {
          Expr(n->kids[0].get(), true);
          // Exclusive or with -1 flips all bits: ~5 is 5 ^ -1, which is -6.
          e_->PushNumber(-1);
          e_->Op(kBitXor);
        } else if (op == "typeof") {
          Expr(n->kids[0].get(), true);
          e_->Op(kTypeOf);
        } else {  // delete
          const Node* t = n->kids[0].get();
          Expr(t->kids[0].get(), true);
          if (t->kind == N::kMember)
            e_->PushString(t->text);
          else
            Expr(t->kids[1].get(), true);
          e_->Op(kDelete);
        }
        break;
      }
      case N::kBinary: {
        bool negate;
        uint8_t op = BinaryOp(n->text, &negate);
        Expr(n->kids[0].get(), true);
        Expr(n->kids[1].get(), true);
        e_->Op(op);
        if (negate) e_->Op(kNot);
        break;
      }
      case N::kAnd:
      case N::kOr: {
        Emitter::Label end = e_->NewLabel();
        Expr(n->kids[0].get(), true);
        // The branch consumes its condition, so a copy is tested and the original remains as the
        // result. For 0 && f() the inverted copy is true, the jump skips f() and 0 is left.
        // Otherwise the original is popped before the right side is pushed, so both paths reach
        // the end with one value.
        e_->Op(kPushDuplicate);
        if (n->kind == N::kAnd) e_->Op(kNot);
        e_->BranchIfTrue(end);
        e_->Op(kPop);
        Expr(n->kids[1].get(), true);
        e_->Bind(end);
        break;
      }
      case N::kCond: {
        Emitter::Label yes = e_->NewLabel(), end = e_->NewLabel();
        Expr(n->kids[0].get(), true);
        e_->BranchIfTrue(yes);
        // The else-value comes first in the emitted code because the branch is taken on true. Just
        // one of the two sides runs, and each leaves one value.
        Expr(n->kids[2].get(), true);
        e_->Jump(end);
        e_->Bind(yes);
        Expr(n->kids[1].get(), true);
        e_->Bind(end);
        break;
      }
      default:
        Expr(n, true);
        break;
    }
  }

  // Pushes what a SetMember or SetVariable needs before the value: the
  // object and key, or the name. Registers keep them for reading the old
  // value when `reread` is set, which then also pushes the old value.
  void TargetPrefix(const Node* t, bool reread) {
    // For x += 2 the name is pushed twice: the first stays below for kSetVariable, the second is
    // used up in reading the old value. The stack then holds "x" and the old value.
    if (t->kind == N::kName) {
      e_->PushString(t->text);
      if (reread) {
        e_->PushString(t->text);
        e_->Op(kGetVariable);
      }
      return;
    }
    Expr(t->kids[0].get(), true);
    // Storing to a register leaves the value on the stack. For a.b += 2 the object stays there for
    // the later kSetMember, while the copy in the register serves the read. After the prefix the
    // stack holds a, "b" and the old value.
    if (reread) e_->StoreRegister(kObjectRegister);
    if (t->kind == N::kMember) {
      e_->PushString(t->text);
      if (reread) {
        e_->Push(Value::Register(kObjectRegister));
        e_->PushString(t->text);
        e_->Op(kGetMember);
      }
    } else {
      Expr(t->kids[1].get(), true);
      if (reread) {
        e_->StoreRegister(kKeyRegister);
        e_->Push(Value::Register(kObjectRegister));
        e_->Push(Value::Register(kKeyRegister));
        e_->Op(kGetMember);
      }
    }
  }

  // Expects the stack as TargetPrefix leaves it, with the new value on top. The set actions
  // consume everything and push nothing, so a wanted value is kept in a register and pushed again
  // afterwards; that is what makes a = b = 3 work.
  void Store(const Node* t, bool want) {
    if (want) e_->StoreRegister(kResultRegister);
    e_->Op(t->kind == N::kName ? kSetVariable : kSetMember);
    if (want) e_->Push(Value::Register(kResultRegister));
  }

  void Assign(const Node* n, bool want) {
    const Node* t = n->kids[0].get();
    if (n->text == "=") {
      // The target's object and key are evaluated before the right side, and lie below it on the
      // stack as the set action needs.
      TargetPrefix(t, false);
      Expr(n->kids[1].get(), true);
    } else {
      TargetPrefix(t, true);
      Expr(n->kids[1].get(), true);
      bool negate;
      // Dropping the final '=' gives the plain operator: ">>>=" becomes ">>>". negate can be
      // ignored because none of the compound operators is made from an inverted one.
      e_->Op(BinaryOp(n->text.substr(0, n->text.size() - 1), &negate));
    }
    Store(t, want);
  }

  void Update(const Node* n, bool want) {
    const Node* t = n->kids[0].get();
    TargetPrefix(t, true);
    // Converting before the old value is saved makes the result of x++ a number even when x holds
    // text: with "5" in x the expression gives 5 and x becomes 6.
    e_->Op(kToNumber);
    bool postfix_value = want && !n->prefix;
    // The old value must be saved before the increment replaces it on the stack. Store cannot be
    // used on this path, since it would save the new value over it.
    if (postfix_value) e_->StoreRegister(kResultRegister);
    e_->Op(n->text == "++" ? kIncrement : kDecrement);
    if (postfix_value) {
      e_->Op(t->kind == N::kName ? kSetVariable : kSetMember);
      e_->Push(Value::Register(kResultRegister));
    } else {
      Store(t, want);
    }
  }

  // Some names are turned straight into actions instead of calls. They are matched by name and
  // argument count alone, so a script's own function called trace is not reached with one
  // argument, while trace(a, b) is an ordinary call.
  void Call(const Node* n, bool want) {
    const Node* callee = n->kids[0].get();
    size_t argc = n->kids.size() - 1;
    if (callee->kind == N::kName) {
      const std::string& name = callee->text;
      if (name == "trace" && argc == 1) {
        Expr(n->kids[1].get(), true);
        e_->Op(kTrace);
        // The trace action consumes its operand and pushes nothing, so undefined stands in as the
        // result where one is wanted. getTimer is the opposite case: its action pushes a value,
        // which is popped if unused.
        if (want) e_->Push(Value::Undefined());
        return;
      }
      if (name == "getTimer" && argc == 0) {
        e_->Op(kGetTime);
        if (!want) e_->Op(kPop);
        return;
      }
      if (name == "fscommand" && (argc == 1 || argc == 2)) {
        // A command to the host: getURL("FSCommand:" + command, arguments).
        e_->PushString("FSCommand:");
        // The prefix is joined to the command when the script runs, as the command may be any
        // expression: fscommand("quit") asks for "FSCommand:quit".
        Expr(n->kids[1].get(), true);
        e_->Op(kAdd2);
        if (argc == 2)
          Expr(n->kids[2].get(), true);
        else
          e_->PushString("");
        e_->GetUrl2(0);
        if (want) e_->Push(Value::Undefined());
        return;
      }
      if (name == "getURL" && (argc == 1 || argc == 2)) {
        Expr(n->kids[1].get(), true);
        if (argc == 2)
          Expr(n->kids[2].get(), true);
        else
          e_->PushString("");
        e_->GetUrl2(0);
        if (want) e_->Push(Value::Undefined());
        return;
      }
    }
    // Arguments are pushed from last to first, then the count, then the callee: f(a, b) pushes b,
    // a, 2, "f". As with array elements, the last argument is evaluated first.
    for (size_t k = n->kids.size(); k-- > 1;) Expr(n->kids[k].get(), true);
    e_->PushNumber(static_cast<double>(argc));
    if (callee->kind == N::kName) {
      e_->PushString(callee->text);
      e_->Op(kCallFunction);
    } else if (callee->kind == N::kMember) {
      // The object is pushed apart from the method's name, so that the call can run with that
      // object as its this.
      Expr(callee->kids[0].get(), true);
      e_->PushString(callee->text);
      e_->Op(kCallMethod);
    } else if (callee->kind == N::kIndex) {
      Expr(callee->kids[0].get(), true);
      Expr(callee->kids[1].get(), true);
      e_->Op(kCallMethod);
    } else {
      // A function value is called as a method without a name.
      Expr(callee, true);
      e_->Push(Value::Undefined());
      e_->Op(kCallMethod);
    }
    // A call leaves its result on the stack whether or not it is used, so a call standing as a
    // statement needs this pop.
    if (!want) e_->Op(kPop);
  }

  Emitter* e_;
  std::vector<Loop> loops_;
};

}  // namespace

// Returns true when the whole program was emitted. On a CompileError it returns false and sets
// error, which may be null. Lexer and parser errors come before the emitter is touched, but one
// found by CodeGen, such as a break outside a loop, leaves the actions emitted so far in the
// emitter, so its contents should not be used after a false result.
bool Compile(const std::string& source, Emitter* emitter, std::string* error) {
  try {
    Parser parser(Lex(source));
    NodePtr program = parser.Program();
    CodeGen gen(emitter);
    gen.Body(program.get());
    return true;
  } catch (const CompileError& e) {
    if (error) *error = e.what();
    return false;
  }
}

}  // namespace avm1
