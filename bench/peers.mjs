// The benchmark's workloads A and C done by DuckDB or Polars from node, for
// the peer rows of run.sh: load both table files (a count line, then "x y"
// pairs), write the sum over the common abscissae, and for C also the
// product and the sum interpolated at step 0.5. The files are theirs, one
// "x y" line per point, not tabfunc's digits; only the time is compared.
// Usage: node peers.mjs duckdb|polars A|C FIRST SECOND
const [tool, workload, first, second] = process.argv.slice(2);

async function withDuckdb() {
  const { DuckDBInstance } = await import('@duckdb/node-api');
  const instance = await DuckDBInstance.create(':memory:');
  const db = await instance.connect();
  const load = (name, file) =>
    db.run(`CREATE TABLE ${name} AS SELECT * FROM read_csv('${file}',
      delim = ' ', header = false, skip = 1,
      columns = {'x': 'DOUBLE', 'y': 'DOUBLE'})`);
  await load('f', first);
  await load('g', second);
  const write = (query, file) =>
    db.run(`COPY (${query}) TO '${file}' (DELIMITER ' ', HEADER false)`);
  await db.run(`CREATE TABLE s AS SELECT f.x, f.y + g.y AS y
    FROM f JOIN g USING (x) ORDER BY x`);
  await write('SELECT x, y FROM s ORDER BY x', 'sum.txt');
  if (workload === 'C') {
    await write(`SELECT f.x, f.y * g.y AS y FROM f JOIN g USING (x)
      ORDER BY x`, 'product.txt');
    await write(`SELECT x, y FROM (
        SELECT x, y FROM s
        UNION ALL
        SELECT x + 0.5 AS x, y + 0.5 * (next - y) AS y FROM (
          SELECT x, y, lead(y) OVER (ORDER BY x) AS next FROM s)
        WHERE next IS NOT NULL)
      ORDER BY x`, 'interpolated.txt');
  }
}

async function withPolars() {
  const pl = (await import('nodejs-polars')).default;
  const load = (file) =>
    pl.scanCSV(file, {
      sep: ' ', hasHeader: false, skipRows: 1,
      schema: { x: pl.Float64, y: pl.Float64 },
    }).collectSync();
  const f = load(first);
  const g = load(second);
  const both = f.join(g, { on: 'x', suffix: '_g' }).sort('x');
  const sum = both.select(pl.col('x'), pl.col('y').add(pl.col('y_g')).alias('y'));
  const write = (frame, file) =>
    frame.writeCSV(file, { separator: ' ', includeHeader: false });
  write(sum, 'sum.txt');
  if (workload === 'C') {
    write(both.select(pl.col('x'), pl.col('y').mul(pl.col('y_g')).alias('y')),
      'product.txt');
    const halves = sum
      .select(pl.col('x').add(0.5).alias('x'),
        pl.col('y').add(pl.col('y').shift(-1).sub(pl.col('y')).mul(0.5))
          .alias('y'))
      .head(sum.height - 1);
    write(pl.concat([sum, halves]).sort('x'), 'interpolated.txt');
  }
}

await (tool === 'duckdb' ? withDuckdb() : withPolars());
