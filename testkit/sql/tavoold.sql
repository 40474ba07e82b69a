-- The older time-and-attendance schema: its registration procedure takes six arguments and answers
-- nothing. The test server records every call in callLog.

create table callLog (
    id serial primary key,
    mediaid text,
    date text,
    datetime text,
    logact text,
    termid bigint,
    hwact bigint
);

create function spNorvi8xReg(mediaid varchar, date varchar, datetime varchar, logact varchar, termid bigint,
    hwact bigint) returns void
language sql as $$
    insert into callLog (mediaid, date, datetime, logact, termid, hwact)
        values (mediaid, date, datetime, logact, termid, hwact) $$;
