// The plan in words, in the user's language: what each object is, why it stays or goes, what
// the run destroys. Objects are named by what they are (class, ID, label), never by a row.
#pragma once
#include <cstddef>
#include <vector>

#include "cli/lang/Words.h"
#include "cli/record/RunRecord.h"
#include "cli/report/PlanGroups.h"

// "cert", "privkey", ... for a person.
Words ClassWords(CK_OBJECT_CLASS objectClass);
// "cert 14 'sign-2024'": its class, its ID and its label, as far as it has them.
Words ObjectWords(const ObjectRecord& object);
// How a reason names certificate `index`: its label where no other certificate has it, else
// its ID, else the start of its fingerprint.
Words CertificateName(const RunRecord& record, std::size_t index);

// Why objects[index] stays or goes: "superseded by sign-2028", "goes with its certificate", ...
Words ReasonWords(const RunRecord& record, std::size_t index);
// "dialog: destroy" where the other rule decides otherwise; empty words where it agrees.
Words OtherRuleMark(const RunRecord& record, std::size_t index);
// What the mark means, once under the plan; empty words when no row has it.
Words OtherRuleFootnote(const RunRecord& record);

// The holder a section is about: "Alice Smith, issuer Orvan Test CA".
Words HolderWords(const RunRecord& record, const PlanSection& section);
// The job a group is about: "digitalSignature, nonRepudiation; emailProtection".
Words JobWords(const RunRecord& record, const JobGroup& job);
// Objects that only the searches by class found: "2 objects came only from the search for
// their class (privkey): the module leaves them out of its search for every object."
Words HiddenObjectsWords(const RunRecord& record);
// The heading of the objects that no holder's certificate takes.
Words LooseWords();

// "certificate sign-2024 (Alice Smith, until 2024-06-01) and its key pair; 1 other object".
Words WhatGoes(const RunRecord& record, const std::vector<PlanSection>& sections);
// Before the rows: "Would destroy 3 of 17 objects: ..." on a dry run, "Will destroy ..." before
// the question.
Words PlanSummary(const RunRecord& record, const std::vector<PlanSection>& sections);
// The question, naming the token, the count and the certificates.
Words DestroyQuestion(const RunRecord& record, const std::vector<PlanSection>& sections);
// After the destroys: "3 destroyed, 0 failed; 14 remain."
Words DestroyedSummary(const RunRecord& record);
