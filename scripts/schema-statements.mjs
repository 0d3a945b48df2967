// Writes the statements with which the pages make and migrate their database
// (pages/data/schema.ts: the schema text cut into its statements, then every
// migration step's) as C++ string literals, one per line. The SQL facility lets
// only these create, alter or drop a table or an index (src/lib/database_bounds.cpp),
// so the list is taken from the pages' own source at every build, never copied.
//
// Usage: node scripts/schema-statements.mjs pages/data/schema.ts <output file>
import { Buffer } from 'node:buffer';
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import process from 'node:process';

const [source, output] = process.argv.slice(2);
if (!source || !output) {
  process.stderr.write('usage: schema-statements.mjs <schema.ts> <output>\n');
  process.exit(2);
}
const ts = createRequire(import.meta.url)('typescript');
// The module imports types only, which the transpiler leaves out: it runs on its own.
const js = ts.transpileModule(readFileSync(source, 'utf8'), {
  compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
}).outputText;
const schema = await import(`data:text/javascript;base64,${Buffer.from(js).toString('base64')}`);
const statements = [...schema.splitStatements(schema.schemaSql), ...schema.migrations.flatMap((step) => step.statements)];
const delimiter = ')sql"';
for (const statement of statements) {
  if (statement.includes(delimiter)) {
    process.stderr.write(`a statement holds ${delimiter}: ${statement}\n`);
    process.exit(1);
  }
}
const lines = statements.map((statement) => `R"sql(${statement})sql",`);
writeFileSync(output, `// Generated from ${source} by scripts/schema-statements.mjs at build time.\n${lines.join('\n')}\n`);
