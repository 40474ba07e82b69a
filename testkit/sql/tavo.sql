-- The time-and-attendance schema as the service sees it: the outside names of its tables, views and
-- procedures, and the SQL Server functions its statements call. What lies behind the names is this test
-- server's own: the registration procedure records every call in callLog and takes its outputs from the
-- one row of testOutputs, which the tests set.

create function getdate() returns timestamp language sql as $$ select localtimestamp(0) $$;
create function datepart(part text, t timestamp) returns int language sql as $$
    select case lower(part) when 'iso_week' then extract(week from t)::int
                            when 'year' then extract(year from t)::int
                            when 'month' then extract(month from t)::int
                            when 'day' then extract(day from t)::int end $$;

create table LogickaAktivnost (
    IdLogickeAktivnosti varchar(10) primary key,
    OpisLogAkt varchar(100),
    Kalendarska int not null default 0
);

create table Zaposleni (
    IDZaposlenog varchar(10) primary key,
    Prezime varchar(50),
    Ime varchar(50),
    IDSektora int,
    NazivSektora varchar(50),
    Fotografija bytea
);

-- Media numbers are kept as the readers give them; a registration carries 8 characters of one.
create table Medij (
    IDNo varchar(20),
    IDZaposlenog varchar(10) references Zaposleni,
    VaziOd timestamp not null,
    VaziDo timestamp
);

create table tblReg (
    IDReg serial primary key,
    IDNo varchar(20),
    TerminalskoVremeRegistracije timestamp,
    IDLogickeAktivnosti varchar(100),
    IDTerminala bigint,
    HWAktivnost bigint
);

create table tblRadniKalendar (IDKalendara int primary key, NazivKalendata varchar(50), Boja int);
create table tblRadniDan (IDDana int primary key, NazivDana varchar(50), Boja int);

create table Kalendar_Zaposleni (
    IDKalendara int not null references tblRadniKalendar,
    IDZaposlenog varchar(10) not null references Zaposleni,
    DatumDodeleKZ date not null,
    primary key (IDZaposlenog, DatumDodeleKZ)
);

create table Zaposleni_Izuzetak (
    IDDana int not null references tblRadniDan,
    IDZaposlenog varchar(10) not null references Zaposleni,
    DatumIzuzetka date not null,
    primary key (IDZaposlenog, DatumIzuzetka)
);

create table Korisnik (KorisnickoIme varchar(50) primary key, Lozinka varchar(50));

-- The presence list as the procedure reports it, one row per employee.
create table Prisustvo (
    IDZaposlenog varchar(10),
    VremePoslednje timestamp,
    Staro boolean,
    OpisAkt varchar(100),
    Prisutan varchar(20),
    Boja int
);

create view viewMediaIDActive as
    select z.IDZaposlenog, z.Prezime, z.Ime, z.IDSektora, z.NazivSektora, m.IDNo
    from Zaposleni z join Medij m on m.IDZaposlenog = z.IDZaposlenog
    where m.VaziDo is null;

create view viewMediaIDHist as
    select z.Prezime, z.Ime, m.IDNo, m.VaziOd, m.VaziDo, text 'iso_week' as iso_week
    from Zaposleni z join Medij m on m.IDZaposlenog = z.IDZaposlenog;

create view viewPhoto as
    select z.IDZaposlenog, z.Prezime, z.Ime, z.Fotografija, m.IDNo
    from Zaposleni z join Medij m on m.IDZaposlenog = z.IDZaposlenog;

create table testOutputs (
    outUse int,
    outAccepted int,
    outActID varchar(100),
    outAct varchar(100),
    outEmpID varchar(100)
);
insert into testOutputs values (0, 0, '', '', '');

create table callLog (
    id serial primary key,
    mediaid text,
    date text,
    datetime text,
    logact text,
    termid bigint,
    hwact bigint
);

-- A restaurant registration is stored under the restaurant's activity, so the day's counts include it.
create function spNorvi8xReg(mediaid varchar, date varchar, datetime varchar, logact varchar, termid bigint,
    hwact bigint, out outRestaurantUse int, out outRestaurantAccepted int, out outRestaurantActID varchar,
    out outRestaurantAct varchar, out outEmpID varchar)
language plpgsql as $$
begin
    insert into callLog (mediaid, date, datetime, logact, termid, hwact)
        values (mediaid, date, datetime, logact, termid, hwact);
    select t.outUse, t.outAccepted, t.outActID, t.outAct, t.outEmpID
        into outRestaurantUse, outRestaurantAccepted, outRestaurantActID, outRestaurantAct, outEmpID
        from testOutputs t limit 1;
    insert into tblReg (IDNo, TerminalskoVremeRegistracije, IDLogickeAktivnosti, IDTerminala, HWAktivnost)
        values (mediaid, datetime::timestamp,
                case when outRestaurantUse = 1 then outRestaurantActID else logact end, termid, hwact);
end $$;

create function sp_Presence(userName varchar, dt varchar)
returns table (IDZaposlenog varchar, VremePoslednje timestamp, Staro boolean, OpisAkt varchar, Prezime varchar,
    Ime varchar, NazivSektora varchar, Fotografija bytea, Prisutan varchar, Boja int)
language sql as $$
    select p.IDZaposlenog, p.VremePoslednje, p.Staro, p.OpisAkt, z.Prezime, z.Ime, z.NazivSektora, z.Fotografija,
           p.Prisutan, p.Boja
    from Prisustvo p join Zaposleni z on z.IDZaposlenog = p.IDZaposlenog
    where p.VremePoslednje <= dt::timestamp
    order by z.Prezime, z.Ime $$;

-- The calendars that applied to the employee during the month, each from its assignment to the next one.
create function sp_CalEmpHist(empID varchar, month int, year int)
returns table (IDZaposlenog varchar, Prezime varchar, Ime varchar, IDKalendara int, NazivKalendata varchar, Boja int,
    Mesec int, Godina int, VaziOd timestamp, VaziDo timestamp)
language sql as $$
    with periods as (
        select kz.IDZaposlenog, kz.IDKalendara, kz.DatumDodeleKZ::timestamp as vaziOd,
               (lead(kz.DatumDodeleKZ) over (order by kz.DatumDodeleKZ) - 1)::timestamp as vaziDo
        from Kalendar_Zaposleni kz where kz.IDZaposlenog = empID)
    select p.IDZaposlenog, z.Prezime, z.Ime, p.IDKalendara, k.NazivKalendata, k.Boja, month, year, p.vaziOd, p.vaziDo
    from periods p join Zaposleni z on z.IDZaposlenog = p.IDZaposlenog
                   join tblRadniKalendar k on k.IDKalendara = p.IDKalendara
    where p.vaziOd < make_date(year, month, 1) + interval '1 month'
      and (p.vaziDo is null or p.vaziDo >= make_date(year, month, 1))
    order by p.vaziOd $$;

create function sp_ExceptionEmpHist(empID varchar, month int, year int)
returns table (IDZaposlenog varchar, Prezime varchar, Ime varchar, DatumIzuzetka timestamp, IDDana int,
    NazivDana varchar, Boja int, Mesec int, Godina int)
language sql as $$
    select zi.IDZaposlenog, z.Prezime, z.Ime, zi.DatumIzuzetka::timestamp, zi.IDDana, d.NazivDana, d.Boja, month,
           year
    from Zaposleni_Izuzetak zi join Zaposleni z on z.IDZaposlenog = zi.IDZaposlenog
                               join tblRadniDan d on d.IDDana = zi.IDDana
    where zi.IDZaposlenog = empID and extract(month from zi.DatumIzuzetka) = month
      and extract(year from zi.DatumIzuzetka) = year
    order by zi.DatumIzuzetka $$;
