// Statements, parameterized queries, a prepared statement, transactions and cancels through tedious.
// Usage: node check.js PORT USER PASSWORD DATABASE. Exits 0 when every check passes.
'use strict';
const assert = require('node:assert/strict');
const { Connection, Request, TYPES, ISOLATION_LEVEL } = require('tedious');

const [port, userName, password, database] = process.argv.slice(2);

function connect(extraOptions = {}) {
  return new Promise((resolve, reject) => {
    const connection = new Connection({
      server: '127.0.0.1',
      authentication: { type: 'default', options: { userName, password } },
      options: { port: Number(port), database, encrypt: false, trustServerCertificate: true, ...extraOptions },
    });
    connection.on('connect', (err) => (err ? reject(err) : resolve(connection)));
    connection.connect();
  });
}

// Runs a request; `send` is execSql (RPC sp_executesql) or execSqlBatch (SQL batch).
function run(connection, send, sql, params = []) {
  return new Promise((resolve, reject) => {
    const rows = [];
    const request = new Request(sql, (err, rowCount) => (err ? reject(err) : resolve({ rows, rowCount })));
    for (const [name, type, value, options] of params) request.addParameter(name, type, value, options);
    request.on('row', (columns) => rows.push(columns.map((c) => c.value)));
    connection[send](request);
  });
}

const batch = (connection, sql) => run(connection, 'execSqlBatch', sql);

// Cancels the request as its first row arrives, while the server is still sending.
function cancelAtFirstRow(connection, sql) {
  return new Promise((resolve, reject) => {
    let rows = 0;
    const request = new Request(sql, (err) => (err ? reject(err) : resolve(rows)));
    request.on('row', () => {
      if (rows++ === 0) connection.cancel();
    });
    connection.execSqlBatch(request);
  });
}
const query = (connection, sql, params) => run(connection, 'execSql', sql, params);

// sp_prepare, then sp_execute and sp_unprepare: the request's callback fires for the last two.
function prepareAndExecute(connection, sql, params, values) {
  return new Promise((resolve, reject) => {
    const rows = [];
    let executed = false;
    const request = new Request(sql, (err) => {
      if (err) return reject(err);
      if (executed) return resolve(rows);
      executed = true;
      connection.unprepare(request);
    });
    for (const [name, type] of params) request.addParameter(name, type);
    request.on('row', (columns) => rows.push(columns.map((c) => c.value)));
    request.on('prepared', () => connection.execute(request, values));
    request.on('error', reject);
    connection.prepare(request);
  });
}

function transaction(connection, verb) {
  return new Promise((resolve, reject) => {
    const done = (err) => (err ? reject(err) : resolve());
    if (verb === 'begin') connection.beginTransaction(done, '', ISOLATION_LEVEL.READ_COMMITTED);
    else if (verb === 'commit') connection.commitTransaction(done);
    else connection.rollbackTransaction(done);
  });
}

async function main() {
  const connection = await connect();
  await batch(connection, `CREATE TABLE T_TEDIOUS (F_ID int NOT NULL PRIMARY KEY, F_NAME nvarchar(50),
    F_CODE varchar(20), F_PRICE decimal(10,2), F_AT datetime2, F_FLAG bit, F_DATA varbinary(20))`);

  const at = new Date(Date.UTC(2024, 0, 5, 10, 20, 30, 123));
  const inserted = await query(connection,
    'INSERT INTO T_TEDIOUS (F_ID, F_NAME, F_CODE, F_PRICE, F_AT, F_FLAG, F_DATA) VALUES (@id, @name, @code, @price, @at, @flag, @data)', [
      ['id', TYPES.Int, 1],
      ['name', TYPES.NVarChar, '桑拿 ☃'],
      ['code', TYPES.VarChar, '足浴-1'],
      ['price', TYPES.Decimal, 12.5, { precision: 10, scale: 2 }],
      ['at', TYPES.DateTime2, at, { scale: 3 }],
      ['flag', TYPES.Bit, true],
      ['data', TYPES.VarBinary, Buffer.from([0xde, 0xad, 0xbe, 0xef])],
    ]);
  assert.equal(inserted.rowCount, 1);

  const selected = await query(connection,
    'SELECT F_NAME, F_CODE, F_PRICE, F_AT, F_FLAG, F_DATA FROM T_TEDIOUS WHERE F_ID = @id', [['id', TYPES.Int, 1]]);
  assert.equal(selected.rows.length, 1);
  const [name, code, price, when, flag, data] = selected.rows[0];
  assert.equal(name, '桑拿 ☃');
  assert.equal(code, '足浴-1');
  assert.equal(price, 12.5);
  assert.equal(when.getTime(), at.getTime());
  assert.equal(flag, true);
  assert.deepEqual(data, Buffer.from([0xde, 0xad, 0xbe, 0xef]));

  await transaction(connection, 'begin');
  await query(connection, 'INSERT INTO T_TEDIOUS (F_ID) VALUES (@id)', [['id', TYPES.Int, 2]]);
  await transaction(connection, 'rollback');
  await transaction(connection, 'begin');
  await query(connection, 'INSERT INTO T_TEDIOUS (F_ID) VALUES (@id)', [['id', TYPES.Int, 3]]);
  await transaction(connection, 'commit');
  const ids = await batch(connection, 'SELECT F_ID FROM T_TEDIOUS ORDER BY F_ID');
  assert.deepEqual(ids.rows, [[1], [3]]);

  // Named transactions and savepoints, as transaction-manager requests; money keeps its four
  // decimals over its whole range; a reset rolls back what the session left open and drops its
  // #tables.
  await new Promise((resolve, reject) => connection.beginTransaction((err) => (err ? reject(err) : resolve()), 'till'));
  await query(connection, 'INSERT INTO T_TEDIOUS (F_ID) VALUES (@id)', [['id', TYPES.Int, 4]]);
  await new Promise((resolve, reject) => connection.saveTransaction((err) => (err ? reject(err) : resolve()), 'second'));
  await query(connection, 'INSERT INTO T_TEDIOUS (F_ID) VALUES (@id)', [['id', TYPES.Int, 5]]);
  await new Promise((resolve, reject) => connection.rollbackTransaction((err) => (err ? reject(err) : resolve()), 'second'));
  await transaction(connection, 'commit');
  assert.deepEqual((await batch(connection, 'SELECT F_ID FROM T_TEDIOUS WHERE F_ID IN (4, 5)')).rows, [[4]]);
  const money = await query(connection, 'SELECT @small, @big', [['small', TYPES.SmallMoney, 1.5], ['big', TYPES.Money, 922337203685477.5]]);
  assert.deepEqual(money.rows, [[1.5, 922337203685477.5]]);
  await batch(connection, 'CREATE TABLE #till (F_ID int)');
  await transaction(connection, 'begin');
  await query(connection, 'INSERT INTO T_TEDIOUS (F_ID) VALUES (@id)', [['id', TYPES.Int, 6]]);
  await new Promise((resolve, reject) => connection.reset((err) => (err ? reject(err) : resolve())));
  assert.deepEqual((await batch(connection, 'SELECT @@TRANCOUNT, COUNT(*) FROM T_TEDIOUS WHERE F_ID = 6')).rows, [[0, 0]]);
  await assert.rejects(batch(connection, 'SELECT * FROM #till'), (err) => err.number === 208);

  const prepared = await prepareAndExecute(connection, 'SELECT F_NAME FROM T_TEDIOUS WHERE F_ID = @id', [['id', TYPES.Int]], { id: 1 });
  assert.deepEqual(prepared, [['桑拿 ☃']]);

  await assert.rejects(batch(connection, 'SELECT * FROM T_MISSING'), (err) => err.number === 208);
  const updated = await batch(connection, 'UPDATE T_TEDIOUS SET F_FLAG = 0 WHERE F_ID <= 3');
  assert.equal(updated.rowCount, 2);

  // Cancels while rows are still on their way, and a request time-out over a WAITFOR: the server
  // acknowledges each attention in a message of its own and the connection goes on.
  await batch(connection, `CREATE TABLE T_DIGITS (F_D int NOT NULL PRIMARY KEY);
    INSERT INTO T_DIGITS VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9)`);
  for (let round = 0; round < 10; round++) {
    await assert.rejects(cancelAtFirstRow(connection, 'SELECT a.F_D, b.F_D, c.F_D, d.F_D, e.F_D FROM T_DIGITS a, T_DIGITS b, T_DIGITS c, T_DIGITS d, T_DIGITS e'),
      (err) => err.code === 'ECANCEL');
    assert.deepEqual((await batch(connection, 'SELECT COUNT(*) FROM T_DIGITS')).rows, [[10]]);
  }
  const impatient = await connect({ requestTimeout: 500 });
  for (const sql of ["WAITFOR DELAY '00:00:30'", "SELECT 1; WAITFOR DELAY '00:01'"]) {
    await assert.rejects(batch(impatient, sql), (err) => err.code === 'ETIMEOUT');
    assert.deepEqual((await batch(impatient, 'SELECT 2')).rows, [[2]]);
  }
  impatient.close();

  connection.close();
  console.log('tedious check passed');
}

main().catch((err) => {
  console.error('tedious check failed:', err);
  process.exit(1);
});
